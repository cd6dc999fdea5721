# Shared by the scripts that write MHS directory files byte by byte.
#   . "$(dirname "$0")/records.sh"

# n zero bytes.
zeros() { head -c "$1" /dev/zero; }
# A text in a field of the given width, the rest zero.
field() { printf '%s' "$1"; zeros $(($2 - ${#1})); }
# NETDIR.TAB's host record for the host named.
host_record() { zeros 2; field "$1" 9; zeros 106; printf 'F'; field "$1" 10; }
# A user record: name, full name and password (pw when none is given).
user() { printf '\002'; field "$1" 9; field "$2" 25; field "${3:-pw}" 11; field POSTMAST 9; zeros 73; }
# A nickname record: nickname, full name, address.
nick() { printf '\003'; field "$1" 9; field "$2" 25; field "$3" 69; zeros 24; }
