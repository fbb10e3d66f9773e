# shell_words WORD...: prints the words as one command line that can be
# pasted into a shell: a word with anything but letters, digits and ./_=:,+-
# is put in single quotes.
shell_words() {
  local word words=()
  for word in "$@"; do
    if [[ "$word" =~ ^[A-Za-z0-9./_=:,+-]+$ ]]; then
      words+=("$word")
    else
      words+=("'${word//\'/\'\\\'\'}'")
    fi
  done
  echo "${words[*]}"
}
