/*
 * Copies an answer word into a caller's buffer after checking its room.
 */
#include "control/answer_word.h"

#include <cstring>

bool write_answer_word(int32_t word, void* out, int out_size, int& out_len) {
  // The cast keeps the comparison signed, so a negative out_size is refused.
  if (out == nullptr || out_size < static_cast<int>(sizeof word)) return false;
  std::memcpy(out, &word, sizeof word);  // the caller's buffer need not be aligned
  out_len = sizeof word;
  return true;
}

void write_answer_word_or_none(int32_t word, void* out, int out_size, int& out_len) {
  if (!write_answer_word(word, out, out_size, out_len)) out_len = 0;
}
