// What both stores share: the ranking of a slice of a list.
#pragma once

#include <cstdint>
#include <vector>

// Rows are sorted best first; the first row's rank is higherThanFirst + 1.
// A later row shares the rank of the row before when the score is the same,
// and otherwise ranks by its position, since every higher score comes first.
template <class Row>
void RankRows(std::vector<Row>& rows, std::int64_t offset, std::int64_t higherThanFirst) {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i == 0) {
      rows[i].rank = higherThanFirst + 1;
    } else if (rows[i].score == rows[i - 1].score) {
      rows[i].rank = rows[i - 1].rank;
    } else {
      rows[i].rank = offset + static_cast<std::int64_t>(i) + 1;
    }
  }
}
