// The start-up floor: the least a C++ program that answers one request does.
// It reads all of standard input and writes one line.
#include <iostream>
#include <iterator>
#include <string>

int main() {
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::cout << "{\"ok\":true,\"bytes\":" << input.size() << "}\n";
  return 0;
}
