#!/usr/bin/env bash
# The source folders as layers: each includes only its own folder and the folders below it,
# so no include points back up and none goes round in a circle.
#   source_layers.sh SOURCE_DIR
set -uo pipefail
src=$1
# folder: the folders it may include besides itself, from the bottom up.
layers=(
  "errors:"
  "text:errors"
  "files:errors text"
  "console:errors text files"
  "statements:errors text files console"
  "run:errors text files console statements"
  "door:errors text files console statements run"
)
failed=0
for layer in "${layers[@]}"; do
  folder=${layer%%:*}
  allowed=" $folder ${layer#*:} "
  [ -d "$src/$folder" ] || { echo "FAIL: no folder src/$folder"; failed=1; continue; }
  while IFS=: read -r file line text; do
    included=$(sed -n 's/^#include "\([^/"]*\)\/.*/\1/p' <<<"$text")
    [ -n "$included" ] || continue
    if [[ $allowed != *" $included "* ]]; then
      echo "FAIL: ${file#"$src"/}:$line includes $included/, which is not below $folder/"
      failed=1
    fi
  done < <(grep -rn '^#include "' "$src/$folder" --include='*.h' --include='*.cc')
done
# Every folder with sources stands in the list.
for dir in "$src"/*/; do
  name=$(basename "$dir")
  printf '%s\n' "${layers[@]}" | grep -q "^$name:" || { echo "FAIL: src/$name is in no layer"; failed=1; }
done
[ "$failed" -eq 0 ] && echo "every include points down"
exit "$failed"
