/*
 * Builds the automaton that for_each_match() walks. The patterns first go into a trie whose nodes
 * own growing lists; these are then packed into flat arrays under the same node numbers. Last come
 * the links, which use next() and so need the packed edges and the root table in place.
 */
#include "platform/text/multi_pattern.hpp"

#include <algorithm>

namespace zarvo::text {

MultiPatternSearcher::MultiPatternSearcher(const std::vector<std::string>& patterns) {
  // The trie, with each node's edges kept sorted while it grows.
  std::vector<std::vector<Edge>> children(1);
  std::vector<std::vector<std::uint32_t>> ends(1);
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    // It would end at the root, whose number 0 stands for "none" in the dictionary links.
    if (patterns[p].empty()) continue;
    std::uint32_t node = 0;
    for (const char c : patterns[p]) {
      const auto byte = static_cast<unsigned char>(c);
      auto& edges = children[node];
      auto it = std::lower_bound(edges.begin(), edges.end(), byte, [](const Edge& e, unsigned char b) { return e.byte < b; });
      if (it != edges.end() && it->byte == byte) {
        node = it->to;
        continue;
      }
      const auto fresh = static_cast<std::uint32_t>(children.size());
      edges.insert(it, Edge{byte, fresh});
      children.emplace_back();  // `edges` is not used past this point
      ends.emplace_back();
      node = fresh;
    }
    ends[node].push_back(static_cast<std::uint32_t>(p));
  }

  nodes_.resize(children.size());
  for (std::size_t n = 0; n < children.size(); ++n) {
    Node& node = nodes_[n];
    node.first_edge = static_cast<std::uint32_t>(edges_.size());
    node.edge_count = static_cast<std::uint32_t>(children[n].size());
    edges_.insert(edges_.end(), children[n].begin(), children[n].end());
    node.first_output = static_cast<std::uint32_t>(outputs_.size());
    node.output_count = static_cast<std::uint32_t>(ends[n].size());
    outputs_.insert(outputs_.end(), ends[n].begin(), ends[n].end());
  }
  // Bytes without an edge keep 0, so the search stays at the root.
  for (const Edge& e : children[0]) root_next_[e.byte] = e.to;

  // Fail and dictionary links, shallowest nodes first, so that every link a
  // node needs is already in place.
  std::vector<std::uint32_t> queue;
  // First-level nodes keep both links at 0, since their only proper suffix is the empty one.
  for (const Edge& e : children[0]) queue.push_back(e.to);
  for (std::size_t q = 0; q < queue.size(); ++q) {
    const std::uint32_t parent = queue[q];
    for (const Edge& e : children[parent]) {
      // With "she" and "he", the node "sh" falls back to "h", and 'e' leads from there to "he",
      // which becomes both links of "she".
      const std::uint32_t fail = next(nodes_[parent].fail, e.byte);
      nodes_[e.to].fail = fail;
      nodes_[e.to].dict = nodes_[fail].output_count ? fail : nodes_[fail].dict;
      queue.push_back(e.to);
    }
  }
}

std::uint32_t MultiPatternSearcher::child(std::uint32_t state, unsigned char byte) const {
  const Node& node = nodes_[state];
  const Edge* begin = edges_.data() + node.first_edge;
  const Edge* end = begin + node.edge_count;
  const Edge* it = std::lower_bound(begin, end, byte, [](const Edge& e, unsigned char b) { return e.byte < b; });
  // No edge leads back to the root, so 0 is free to mean that there is no child.
  return it != end && it->byte == byte ? it->to : 0;
}

}  // namespace zarvo::text
