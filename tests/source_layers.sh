#!/usr/bin/env bash
# The source folders as layers: each includes only its own folder and the folders below it,
# so no include points back up and none goes round in a circle. tavik-door's own folders are
# layers too, below its top folder: what every part uses, the links, the session, the check.
#   source_layers.sh SOURCE_DIR
set -uo pipefail
src=$1
runtime="errors text files console statements run"
# folder: the folders it may include besides itself, from the bottom up.
layers=(
  "errors:"
  "text:errors"
  "files:errors text"
  "console:errors text files"
  "statements:errors text files console"
  "run:errors text files console statements"
  "door/dos:"
  "door/base:$runtime"
  "door/links:$runtime door/base"
  "door/session:$runtime door/base door/links door/dos"
  "door/check:$runtime door/base door/links door/session"
  "door:$runtime door/base door/links door/session door/check"
)
# The folder that an include names: door/X for door/X/name.h, else its first part.
folder_of() {
  case $1 in
    door/*/*) local rest=${1#door/}; echo "door/${rest%%/*}" ;;
    *) echo "${1%%/*}" ;;
  esac
}
failed=0
for layer in "${layers[@]}"; do
  folder=${layer%%:*}
  allowed=" $folder ${layer#*:} "
  [ -d "$src/$folder" ] || { echo "FAIL: no folder src/$folder"; failed=1; continue; }
  while IFS=: read -r file line text; do
    path=$(sed -n 's/^#include "\([^"]*\/[^"]*\)".*/\1/p' <<<"$text")
    [ -n "$path" ] || continue
    included=$(folder_of "$path")
    if [[ $allowed != *" $included "* ]]; then
      echo "FAIL: ${file#"$src"/}:$line includes $included/, which is not below $folder/"
      failed=1
    fi
  done < <(find "$src/$folder" -maxdepth 1 -type f \( -name '*.h' -o -name '*.cc' \) \
    -exec grep -Hn '^#include "' {} +)
done
# Every folder with sources stands in the list.
while IFS= read -r dir; do
  name=${dir#"$src"/}
  printf '%s\n' "${layers[@]}" | grep -q "^$name:" || { echo "FAIL: src/$name is in no layer"; failed=1; }
done < <(find "$src" -mindepth 1 -type d)
[ "$failed" -eq 0 ] && echo "every include points down"
exit "$failed"
