// Standard output as a test sees it: what has been written, and what of it has been flushed.
#pragma once

#include <iostream>
#include <streambuf>
#include <string>

class StdoutWatch : public std::streambuf {
 public:
  StdoutWatch() : saved_(std::cout.rdbuf(this)) {}
  ~StdoutWatch() override { std::cout.rdbuf(saved_); }
  StdoutWatch(const StdoutWatch&) = delete;
  StdoutWatch& operator=(const StdoutWatch&) = delete;

  // Hands over what has been flushed since the last take.
  std::string take_flushed() {
    std::string out;
    out.swap(flushed_);
    return out;
  }
  const std::string& unflushed() const { return pending_; }

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) pending_ += traits_type::to_char_type(c);
    return traits_type::not_eof(c);
  }
  int sync() override {
    flushed_ += pending_;
    pending_.clear();
    return 0;
  }

 private:
  std::streambuf* saved_;
  std::string pending_, flushed_;
};
