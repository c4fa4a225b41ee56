# shellcheck shell=sh disable=SC2154 # root, directory, tree, kind and the tree's settings
# come from scripts/package.sh, which reads this file
# The Windows installer: rectangle.wxs beside this file, built by wixl and finished by
# msibuild, with the staged install of a Windows tree (the release program signs it and
# its program).

# A GUID made from NAME: the same name always gives the same GUID.
guid_for() {
  python3 -c 'import sys, uuid; print(str(uuid.uuid5(uuid.NAMESPACE_URL, sys.argv[1])).upper())' \
    "https://rectangle.invalid/$1"
}

# Builds the installer OUTPUT from the staged files with PRODUCT-CODE and PACKAGE-CODE, with
# the clock stopped at SOURCE_DATE_EPOCH: wixl writes the clock's time into it (a clock
# that starts there and ticks on gives another second on a busy machine).
build_msi() {
  clock=$(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S')
  # wixl finds the files named in the installer relative to the folder it runs in.
  (cd "$staged" && faketime -f "$clock" wixl --arch x64 -D "Version=$version" \
    -D "Manufacturer=$publisher" -D "IconFile=../rectangle.ico" -D "ProductCode=$2" \
    -o "$1" "$root/packaging/windows/rectangle.wxs")
  # Then with msibuild: the package code, and what wixl 0.101 cannot say.
  #  - The folder on the system's PATH, appended, and taken out again at the uninstall ('='
  #    set at the install, '-' removed at the uninstall, '*' the system's variable; [~] the
  #    value it had), with the two standard actions that do it.
  #  - Another build of this version, whose product code is another, is replaced as an older
  #    version is: the upgrade row's highest version is this one, inclusive (its attribute
  #    0x200 beside wixl's 1, migrate features). A key column cannot be updated: the row is
  #    written anew.
  #  - Windows Installer's validation rules, where wixl breaks them: the Start-menu
  #    shortcut's component keyed in HKMU (-1: HKLM for a per-machine install), since a
  #    non-advertised shortcut's key path must be in the user's hive or that one (ICE43,
  #    ICE57; wixl 0.101 writes HKMU as 4, no hive at all); the custom action that sets the
  #    entry's folder an immediate one, without the no-impersonate bit (2048) that only a
  #    deferred action may carry (ICE68); the program a versioned file, with its version
  #    resource's version and languages (Russian, English), and so without the file hash
  #    that only an unversioned file has.
  upgrade_code=$(msiinfo export "$1" Property | sed -n 's/^UpgradeCode\t//p' | tr -d '\r')
  # wixl 0.101 writes no Environment table, and 0.106 an empty one, which is then filled.
  environment_table="CREATE TABLE Environment (Environment CHAR(72) NOT NULL, Name CHAR(255) NOT NULL LOCALIZABLE, Value CHAR(255) LOCALIZABLE, Component_ CHAR(72) NOT NULL PRIMARY KEY Environment)"
  if msiinfo tables "$1" | tr -d '\r' | grep -qx Environment; then
    environment_table=""
  fi
  # (msibuild takes -s in a call of its own.)
  faketime -f "$clock" msibuild "$1" \
    -s "Rectangle $version: area and perimeter of a rectangle" "$publisher" "x64;1033" "{$3}"
  faketime -f "$clock" msibuild "$1" \
    ${environment_table:+-q "$environment_table"} \
    -q "INSERT INTO Environment (Environment, Name, Value, Component_) VALUES ('ProgramOnPath', '=-*PATH', '[~];[INSTALLDIR]', 'Program')" \
    -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveEnvironmentStrings', 3300)" \
    -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteEnvironmentStrings', 5200)" \
    -q "DELETE FROM Upgrade WHERE ActionProperty = 'WIX_UPGRADE_DETECTED'" \
    -q "INSERT INTO Upgrade (UpgradeCode, VersionMax, Attributes, ActionProperty) VALUES ('$upgrade_code', '$version', 513, 'WIX_UPGRADE_DETECTED')" \
    -q "UPDATE Registry SET Root = -1 WHERE Component_ = 'StartMenuShortcut'" \
    -q "UPDATE CustomAction SET Type = 51 WHERE Action = 'SetInstallLocation'" \
    -q "UPDATE File SET Version = '$version.0', Language = '1049,1033' WHERE File = 'RectangleExe'" \
    -q "DELETE FROM MsiFileHash WHERE File_ = 'RectangleExe'"
}

pack_msi() {
  need wixl wixl
  need msibuild msitools
  need msiinfo msitools
  need faketime faketime
  need python3 python3
  windows_stage
  package="$directory/rectangle-${version}-win64.msi"
  cp "$icon" "$work/rectangle.ico"
  # The product and package codes come from the content: the installer is built once with
  # codes of zeros, and its digest names both. The same files give the same codes, and any
  # change to what it installs or how gives others, so that Windows Installer never takes
  # a changed package for one it has installed already. Both must change: a new package code
  # with the old product code is another package of an installed product, which Windows
  # refuses (1638) and Wine takes with status 0 while keeping the old files; with a product
  # code of its own, a changed build is a major upgrade through the inclusive upgrade row.
  zero=00000000-0000-0000-0000-000000000000
  build_msi "$work/content.msi" "$zero" "$zero"
  digest=$(sha256sum "$work/content.msi" | cut -d' ' -f1)
  build_msi "$package.part" "$(guid_for "product/$digest")" "$(guid_for "package/$digest")"
  mv "$package.part" "$package"
  echo "$package"
}
