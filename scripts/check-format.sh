#!/usr/bin/env bash
# Fails when any of our C++ sources differs from what clang-format (the .clang-format at the root)
# makes of it. Run `clang-format -i` on the files it names.
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=${CLANG_FORMAT:-clang-format-14}
command -v "$clang_format" >/dev/null || clang_format=clang-format

mapfile -t files < <(git ls-files -- app platform tests tools bench \
  | grep -E '\.(c|cc|cpp|h|hpp)$' | grep -v '/node_modules/')
if ((${#files[@]} == 0)); then
  echo "check-format: no sources found" >&2
  exit 1
fi
"$clang_format" --dry-run --Werror "${files[@]}"
echo "check-format: ${#files[@]} files formatted"
