#pragma once
// Finding many byte strings in a text in one pass (an Aho-Corasick automaton):
// every occurrence of every pattern is reported, overlapping ones and ones
// inside others included, so the cost of a search grows with the text and the
// matches found, not with the number of patterns.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::text {

class MultiPatternSearcher {
 public:
  // Bytes are compared exactly. An empty pattern never matches; patterns
  // given twice are both reported.
  explicit MultiPatternSearcher(const std::vector<std::string>& patterns);

  // Calls on_match(pattern index, end offset) for each occurrence, ordered by
  // end offset; occurrences ending at one offset come longest pattern first.
  template <class OnMatch>
  void for_each_match(std::string_view haystack, OnMatch&& on_match) const {
    std::uint32_t state = 0;
    for (std::size_t i = 0; i < haystack.size(); ++i) {
      state = next(state, static_cast<unsigned char>(haystack[i]));
      for (std::uint32_t t = nodes_[state].output_count ? state : nodes_[state].dict; t != 0; t = nodes_[t].dict) {
        const Node& node = nodes_[t];
        for (std::uint32_t k = 0; k < node.output_count; ++k) on_match(outputs_[node.first_output + k], i + 1);
      }
    }
  }

 private:
  struct Edge {
    unsigned char byte;
    std::uint32_t to;
  };
  struct Node {
    std::uint32_t fail = 0;          // the longest proper suffix that is a trie node
    std::uint32_t dict = 0;          // the nearest node on the fail chain that ends a pattern; 0 for none
    std::uint32_t first_edge = 0;    // this node's edges in edges_, sorted by byte
    std::uint32_t edge_count = 0;
    std::uint32_t first_output = 0;  // the patterns ending here, in outputs_
    std::uint32_t output_count = 0;
  };

  // The child of `state` by `byte`, or 0 (the root) for none.
  std::uint32_t child(std::uint32_t state, unsigned char byte) const;
  // The state after `byte`: the child of the longest suffix that has one.
  std::uint32_t next(std::uint32_t state, unsigned char byte) const {
    while (state != 0) {
      if (const std::uint32_t to = child(state, byte)) return to;
      state = nodes_[state].fail;
    }
    return root_next_[byte];
  }

  std::vector<Node> nodes_;  // nodes_[0] is the root
  std::vector<Edge> edges_;
  std::vector<std::uint32_t> outputs_;
  std::array<std::uint32_t, 256> root_next_{};  // most bytes of a text lead from the root
};

}  // namespace zarvo::text
