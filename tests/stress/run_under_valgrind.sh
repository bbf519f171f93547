#!/bin/sh
# Runs a program under valgrind's memcheck; any error and any definite leak
# fail the run. Exit status 77 (skipped) where valgrind is not installed.
command -v valgrind >/dev/null 2>&1 || { echo "valgrind is not installed; skipped"; exit 77; }
exec valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
  --fair-sched=yes --quiet "$@"
