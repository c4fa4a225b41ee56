# shellcheck shell=sh disable=SC2154 # root, directory, tree, kind and the tree's settings
# come from scripts/package.sh, which reads this file
# The Windows zip: the staged install of a Windows tree (its program signed by the release
# program, when it signs), in one folder.

pack_zip() {
  need python3 python3
  windows_stage
  package="$directory/rectangle-${version}-win64.zip"
  # One folder, named as the zip is, so that "extract here" spills nothing.
  python3 "$root/scripts/release/reproducible_zip.py" "$package" "$staged" "$SOURCE_DATE_EPOCH" \
    "rectangle-${version}-win64"
  echo "$package"
}
