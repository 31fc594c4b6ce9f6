// The floor of ping: a statically linked program that starts and exits.
int main() {
  return 0;
}
