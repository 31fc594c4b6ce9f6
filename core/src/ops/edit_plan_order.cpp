#include "ops/edit_plan_order.h"

#include <algorithm>

#include "base/dcheck.h"

namespace orvex::ops {

using model::IdList;
using model::IdNum;

MoveOrder::MoveOrder(const IdList& order)
    : id_(order),
      left_(order.size()),
      right_(order.size()),
      parent_(order.size()),
      size_(order.size()) {
  // Distinct ids of one table are fewer than kNone: the table holds at most 2^32 - 2.
  ORVEX_DCHECK(order.size() < kNone);
  for (size_t k = 0; k < order.size(); ++k) {
    // A repeated id would leave a node that no id reaches.
    ORVEX_DCHECK(node_of_.get(order[k]) == kNone);
    node_of_[order[k]] = static_cast<Node>(k);
  }
  if (!order.empty()) root_ = build(0, order.size(), kNone);
}

// Builds a balanced tree over the nodes [lo, hi): the recursion is only log n deep.
MoveOrder::Node MoveOrder::build(size_t lo, size_t hi, Node parent) {
  if (lo >= hi) return kNone;
  const auto mid = static_cast<Node>(lo + (hi - lo) / 2);
  parent_[mid] = parent;
  left_[mid] = build(lo, mid, mid);
  right_[mid] = build(mid + 1, hi, mid);
  update(mid);
  return mid;
}

bool MoveOrder::contains(IdNum id) const {
  return node_of_.get(id) != kNone;
}

// Lifts `x` one level above its parent, keeping the sequence order.
void MoveOrder::rotate(Node x) {
  const Node p = parent_[x];
  const Node g = parent_[p];
  if (left_[p] == x) {
    left_[p] = right_[x];
    if (right_[x] != kNone) parent_[right_[x]] = p;
    right_[x] = p;
  } else {
    right_[p] = left_[x];
    if (left_[x] != kNone) parent_[left_[x]] = p;
    left_[x] = p;
  }
  parent_[p] = x;
  parent_[x] = g;
  if (g != kNone) (left_[g] == p ? left_[g] : right_[g]) = x;
  update(p);
  update(x);
}

// Brings `x` to the root of its tree; the rotations in pairs are what keep
// the amortized cost logarithmic.
void MoveOrder::splay(Node x) {
  while (parent_[x] != kNone) {
    const Node p = parent_[x];
    const Node g = parent_[p];
    if (g != kNone) rotate((left_[g] == p) == (left_[p] == x) ? p : x);
    rotate(x);
  }
  root_ = x;
}

MoveOrder::Node MoveOrder::at(uint32_t k) const {
  ORVEX_DCHECK(k < size_of(root_));
  Node n = root_;
  while (true) {
    const uint32_t before = size_of(left_[n]);
    if (k < before) {
      n = left_[n];
    } else if (k == before) {
      return n;
    } else {
      k -= before + 1;
      n = right_[n];
    }
  }
}

// Removes the root, joining its two subtrees under the last node of the left one.
void MoveOrder::erase_root() {
  const Node x = root_;
  const Node l = left_[x];
  const Node r = right_[x];
  left_[x] = right_[x] = parent_[x] = kNone;
  size_[x] = 1;
  if (l == kNone) {
    root_ = r;
    if (r != kNone) parent_[r] = kNone;
    return;
  }
  parent_[l] = kNone;
  Node last = l;
  while (right_[last] != kNone) last = right_[last];
  splay(last);
  right_[last] = r;
  if (r != kNone) parent_[r] = last;
  update(last);
}

void MoveOrder::move(IdNum id, int64_t position) {
  // An id outside the sequence has no node: splaying it would index past the tree.
  ORVEX_DCHECK(contains(id));
  const Node x = node_of_.get(id);
  splay(x);
  erase_root();
  const uint32_t rest = size_of(root_);
  const auto k = static_cast<uint32_t>(std::clamp<int64_t>(position, 0, rest));
  if (rest == 0) {
    root_ = x;
  } else if (k == rest) {
    const Node last = at(rest - 1);
    splay(last);
    right_[last] = x;
    parent_[x] = last;
    update(last);
  } else {
    // x becomes the root, with the k nodes before index k on its left.
    const Node y = at(k);
    splay(y);
    left_[x] = left_[y];
    if (left_[x] != kNone) parent_[left_[x]] = x;
    left_[y] = kNone;
    update(y);
    right_[x] = y;
    parent_[y] = x;
    update(x);
    root_ = x;
  }
}

IdList MoveOrder::ids() const {
  IdList out;
  out.reserve(id_.size());
  // A splay tree can be as deep as it is long: the walk keeps its own stack.
  std::vector<Node> stack;
  for (Node n = root_; n != kNone || !stack.empty();) {
    if (n != kNone) {
      stack.push_back(n);
      n = left_[n];
    } else {
      n = stack.back();
      stack.pop_back();
      out.push_back(id_[n]);
      n = right_[n];
    }
  }
  return out;
}

}  // namespace orvex::ops
