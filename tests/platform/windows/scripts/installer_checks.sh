#!/usr/bin/env bash
# The installer under Wine, in a fresh prefix of its own: a silent install puts the program, its
# texts and its uninstaller into Program Files\varntess, a Start-menu shortcut whose target is the
# installed program and whose working folder is the user's own Documents folder, and an uninstall
# entry with the project as publisher, the version and a size, and leaves the PATH alone; the
# installed program, started from cmd.exe in that folder, prints the golden transcript and writes
# E.TXT; the silent uninstall leaves no file, registry key or PATH change behind. Then the same
# with /PATH: the folder is added to the PATH of all users, and the uninstall takes it away again.
# An upgrade installs where the last install went (another folder, given with /D=), and the
# uninstall takes that folder's files and PATH entry. A PATH too long for the installer's strings
# is left whole by the install and by the uninstall.
#   installer_checks.sh SETUP.EXE INSTALL_PROBE.EXE VERSION
set -euo pipefail
setup=$1
probe=$2
version=$3

failures=0
fail() {
  echo "FAIL: installer: $*"
  failures=$((failures + 1))
}

home=$(mktemp -d)
export HOME=$home WINEPREFIX=$home/prefix WINEDEBUG=-all LANG=C.UTF-8
# No sound driver (the run is silent, on the silent clock) and no menu entries on the Linux side.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;winealsa.drv=d;winepulse.drv=d"
end_prefix() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "$home"
}
trap end_prefix EXIT
mkdir -p "$WINEPREFIX"
wineboot -i >/dev/null 2>&1
wineserver -w

drive=$WINEPREFIX/drive_c
installed="$drive/Program Files/varntess"
shortcut="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/varntess.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\varntess'
environment_key='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'

# Every file but Windows' own folder and the users' temporary folders: an installer unpacks its
# helpers there, and NSIS's uninstaller runs from a copy of itself there that Windows removes at
# the next start. Every registry key, once the server has written the registry out, but the
# network cards' (Wine makes them again whenever it starts).
files() { (cd "$drive" && find . -path ./windows -prune -o -path './users/*/Temp' -prune -o -print | sort); }
registry_keys() {
  wineserver -w
  cat "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg" | sed -n 's/^\(\[.*\]\) [0-9]*$/\1/p' |
    grep -v '^\[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\NetworkCards' | sort
}
path_value() { wine reg query "$environment_key" /v Path 2>/dev/null | tr -d '\r' | sed -n 's/^ *Path *REG_[A-Z_]* *//p'; }

files_before=$(files)
keys_before=$(registry_keys)
path_before=$(path_value)
[ -n "$path_before" ] || fail "no PATH in a fresh prefix"

install() {
  wine "$(winepath -w "$setup")" /S "$@" || fail "the silent install ($*) ended with status $?"
  wineserver -w
}
# uninstall [FOLDER]: the uninstaller in FOLDER (Windows' name; Program Files\varntess if none).
uninstall() {
  local folder=${1:-C:\\Program Files\\varntess}
  if [ -f "$(winepath -u "$folder\\Uninstall.exe" 2>/dev/null)" ]; then
    wine "$folder\\Uninstall.exe" /S || fail "the silent uninstall ended with status $?"
  else
    fail "no Uninstall.exe in $folder"
  fi
  # The uninstaller goes on in a copy of itself in the temporary folder: the server ends with it.
  wineserver -w
}
nothing_left() {
  [ "$(files)" = "$files_before" ] ||
    fail "after the uninstall ($1), files differ: $(diff <(echo "$files_before") <(files) | grep '^[<>]' | head -5 | tr '\n' ' ')"
  keys_after=$(registry_keys)
  [ "$keys_after" = "$keys_before" ] ||
    fail "after the uninstall ($1), registry keys differ: $(diff <(echo "$keys_before") <(echo "$keys_after") | grep '^[<>]' | head -5 | tr '\n' ' ')"
  [ "$(path_value)" = "$path_before" ] || fail "after the uninstall ($1), PATH is $(path_value)"
}

# ---- The default install ----
started=$SECONDS
install
for name in varntess.exe README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt Uninstall.exe; do
  [ -f "$installed/$name" ] || fail "not installed: Program Files\\varntess\\$name"
done
entry=$(wine reg query "$uninstall_key" 2>/dev/null | tr -d '\r')
for value in "Publisher +REG_SZ +The varntess developers" "DisplayVersion +REG_SZ +$version" \
  "DisplayName +REG_SZ +varntess" "UninstallString +REG_SZ +\"C:.Program Files.varntess.Uninstall.exe\"" \
  "EstimatedSize +REG_DWORD +0x[0-9a-f]*[1-9a-f]"; do
  grep -Eq "^ +$value\$" <<<"$entry" || fail "the uninstall entry has no $value: $entry"
done
[ "$(path_value)" = "$path_before" ] || fail "the default install changed the PATH: $(path_value)"

# The shortcut: its target is the installed program, its working folder the user's Documents.
if [ -f "$shortcut" ]; then
  mapfile -t link < <(wine "$probe" shortcut "$(winepath -w "$shortcut")" | tr -d '\r')
  [ "${link[0]:-}" = 'C:\Program Files\varntess\varntess.exe' ] ||
    fail "the shortcut's target is ${link[0]:-nothing}"
  [ -f "$(winepath -u "${link[0]:-C:\\none}" 2>/dev/null)" ] || fail "the shortcut's target does not exist"
  [ "${link[1]:-}" = '%USERPROFILE%\Documents' ] || fail "the shortcut starts in ${link[1]:-nothing}"
  documents=$(winepath -u "${link[2]:-C:\\none}" 2>/dev/null)
else
  fail "no Start-menu shortcut"
  documents=$(winepath -u 'C:\users\Public\Documents')
fi

# The installed program from cmd.exe, in the shortcut's working folder, key on standard input.
if [ -d "$documents" ] && touch "$documents/.writable" && rm "$documents/.writable"; then
  expected=$home/expected
  mkdir -p "$expected"
  wine "$probe" expected "$(winepath -w "$expected")"
  printf '@echo off\r\ncd /d "%%USERPROFILE%%\\Documents"\r\necho.| "C:\\Program Files\\varntess\\varntess.exe" > transcript.txt\r\necho %%ERRORLEVEL%%> status.txt\r\n' \
    >"$home/run.cmd"
  wine cmd.exe /c "$(winepath -w "$home/run.cmd")" || fail "cmd.exe ended with status $?"
  [ "$(tr -d '\r\n ' <"$documents/status.txt" 2>/dev/null)" = 0 ] ||
    fail "the installed program's status: $(cat "$documents/status.txt" 2>/dev/null)"
  cmp -s "$documents/transcript.txt" "$expected/transcript.txt" ||
    fail "the installed program's transcript differs ($(stat -c %s "$documents/transcript.txt" 2>/dev/null) bytes)"
  cmp -s "$documents/E.TXT" "$expected/E.TXT" || fail "the installed program's E.TXT differs"
  # What the run wrote is the user's, and the uninstaller leaves it: it is taken away here.
  rm -f "$documents/transcript.txt" "$documents/status.txt" "$documents/E.TXT"
else
  fail "the shortcut's working folder $documents is not there to write"
fi
uninstall
nothing_left default
echo "installer: install, run from cmd.exe and uninstall: $((SECONDS - started)) s"

# ---- With the PATH entry ----
started=$SECONDS
install /PATH
[ "$(path_value)" = "$path_before;C:\\Program Files\\varntess" ] ||
  fail "with /PATH, the PATH is $(path_value)"
uninstall
nothing_left /PATH
echo "installer: install with /PATH and uninstall: $((SECONDS - started)) s"

# ---- An upgrade goes where the last install went, and the uninstall then takes it all ----
started=$SECONDS
tools='C:\Tools\varntess'
install /PATH "/D=$tools"
install
[ -f "$(winepath -u "$tools\\varntess.exe")" ] || fail "no varntess.exe in $tools after the upgrade"
[ -e "$installed" ] && fail "the upgrade installed into Program Files, not where the last install went"
[ "$(path_value)" = "$path_before;$tools" ] || fail "after the upgrade, the PATH is $(path_value)"
uninstall "$tools"
rmdir "$drive/Tools" 2>/dev/null || true  # the folder above the chosen one, which /D= made
nothing_left "$tools"
echo "installer: install into $tools, upgrade and uninstall: $((SECONDS - started)) s"

# ---- A long PATH is never cut: changed only while the installer can hold it whole ----
# Each case: the PATH's length before the install with /PATH, whether the folder is added, and
# the characters put before the PATH after the install (a user's own edit) for the uninstall.
set_path() { wine reg add "$environment_key" /v Path /t REG_EXPAND_SZ /d "$1" /f >/dev/null 2>&1; }
long_path() { printf '%s;C:\\%s' "$path_before" "$(head -c $(($1 - ${#path_before} - 4)) /dev/zero | tr '\0' x)"; }
started=$SECONDS
entry=';C:\Program Files\varntess'
while read -r length added lengthened; do
  long=$(long_path "$length")
  set_path "$long"
  install /PATH
  if [ "$added" = yes ]; then
    [ "$(path_value)" = "$long$entry" ] ||
      fail "a PATH of $length characters with /PATH: $(path_value | wc -c) bytes, ending ...$(path_value | tail -c 40)"
  else
    [ "$(path_value)" = "$long" ] ||
      fail "a PATH of $length characters was changed by the install: $(path_value | wc -c) bytes"
  fi
  expected=$long
  if [ "$lengthened" -gt 0 ]; then
    prefix="C:\\$(head -c "$lengthened" /dev/zero | tr '\0' y);"
    set_path "$prefix$(path_value)"
    expected="$(path_value)"
  fi
  uninstall
  [ "$(path_value)" = "$expected" ] ||
    fail "a PATH of $length characters (+$lengthened) after the uninstall: $(path_value | wc -c) bytes, ending ...$(path_value | tail -c 40)"
  set_path "$path_before"
done <<'CASES'
996 yes 0
997 no 0
1100 no 0
996 yes 100
CASES
echo "installer: long PATHs: $((SECONDS - started)) s"

if ((failures > 0)); then
  echo "installer_checks: $failures failures"
  exit 1
fi
echo "installer_checks: every check passed"
