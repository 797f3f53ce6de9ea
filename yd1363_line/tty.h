// A serial line (a tty or a pseudo-terminal) through termios, for the stand-in host's port and
// the unit simulator. The helpers that move bytes answer as every line helper here does:
// below zero an I/O error (errno says which), zero nothing, above zero a length.
#pragma once

#include <cstddef>
#include <string>

#include "yd1363_line/wire_time.h"

namespace yd1363 {

// Whether a line runs at baud: the speeds open_tty takes, the only ones the tools take.
bool is_line_speed(int baud);

// Those speeds in words: "1200, 2400, ..., 57600 or 115200".
std::string line_speeds_text();

// Opens path as a raw line (8 data bits, no parity, 1 stop bit, no flow control, no echo, no
// character translation) at baud. Returns the descriptor, or -1 after one line on stderr that
// names the path and the reason (no such device, permission, not a serial device, speed).
int open_tty(const std::string& path, int baud);

// Makes an already open terminal raw as open_tty does, keeping its speed. Returns 0, or -1
// with errno set.
int make_raw(int fd);

// Sets an open terminal's speed to baud. Returns 0, or -1 with errno set (EINVAL for a speed
// open_tty does not take).
int set_speed(int fd, int baud);

// The speed fd is set to, in baud (one of those open_tty takes), or 0 when fd is no terminal
// or runs at another speed.
int line_speed(int fd);

// Waits up to wait_ms for bytes on fd and reads at most cap of them. Returns <0 on an I/O
// error or when the line hung up (errno EIO), 0 when nothing came, >0 the bytes read.
int read_tty(int fd, unsigned char* buf, std::size_t cap, int wait_ms);

// Throws away what the line has received and nobody has read yet. Returns 0, or -1 with errno.
int discard_input(int fd);

// Writes all len bytes, waiting while the line is busy. Returns <0 on an I/O error or when
// the line stays busy too long (errno ETIMEDOUT), else len.
int write_tty(int fd, const unsigned char* data, std::size_t len);

}  // namespace yd1363
