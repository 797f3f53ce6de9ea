// The answer word of DeviceIoControl: one int32 in native byte order, written through `out`.
#pragma once

#include <cstdint>

// Answer word of a request code: the request was handed to the serial protocol.
constexpr int32_t kAnswerHandedOn = 1;
// Answer word of a code that is not supported.
constexpr int32_t kAnswerUnsupported = 2;

// Writes word through out and sets out_len to 4 when out has room for it (not null, out_size at
// least 4); otherwise leaves out and out_len alone. Returns whether it wrote.
bool write_answer_word(int32_t word, void* out, int out_size, int& out_len);

// As write_answer_word, but without room out_len becomes 0.
void write_answer_word_or_none(int32_t word, void* out, int out_size, int& out_len);
