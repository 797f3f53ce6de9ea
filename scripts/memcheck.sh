#!/usr/bin/env bash
# Runs one program under valgrind memcheck with the project's settings; valgrind's messages go
# to stderr. A memory error or a definite leak makes the exit status 99, which tells itself
# apart from the program's own statuses. Usage: scripts/memcheck.sh PROGRAM [ARG...]
#
# A test program may define its own operator new/delete on top of malloc/free; valgrind then
# watches malloc and free alone (somalloc=nouserintercepts), so the pairs still match.
set -euo pipefail
exec valgrind -q --error-exitcode=99 --errors-for-leak-kinds=definite --leak-check=full \
     --show-leak-kinds=definite --soname-synonyms=somalloc=nouserintercepts "$@"
