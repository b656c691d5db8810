# Shared by the key checks: whether a process sleeps in a poll without a time limit, which is how
# the program and the console probe wait for a key on the terminal.
#   waits_for_key PID
waits_for_key() {
  local call
  read -r -a call <"/proc/$1/syscall" 2>/dev/null || return 1
  case ${call[0]} in
  7) [ "${call[3]}" = 0xffffffff ] || [ "${call[3]}" = 0xffffffffffffffff ] ;; # poll(..., -1)
  271) [ "${call[3]}" = 0x0 ] ;;                                                  # ppoll(..., NULL)
  *) return 1 ;;
  esac
}
