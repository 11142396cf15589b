#!/usr/bin/env zsh -f
# Calls the zsh completion function with the words of each case, as the completion system sets
# them, and compares what it offers (through stand-ins of compadd and _files that filter by the
# prefix, as the system does) with the expected answers. Cases on standard input as for
# complete_bash.py: the typed text (a ~ at its end for a blank), a tab, the answers.
# Usage: complete_zsh.zsh COMPLETION_FILE
emulate -L zsh
completion=$1

compadd() {
  while [[ $1 == -* && $1 != -- ]]; do shift; done
  [[ $1 == -- ]] && shift
  print -rl -- ${(M)@:#${PREFIX}*}
}
_files() { print -rl -- ${PREFIX}*(N) }
# The words of _describe's array (its second name after a -t TAG), without what each does.
_describe() {
  [[ $1 == -t ]] && shift 2
  local -a described=(${(P)2})
  compadd -- ${described%%:*}
}
_message() { }
compset() { [[ $1 == -P ]] && PREFIX=${PREFIX#*=} }

# The file ends by calling its function, as an autoloaded completion does: once, quietly.
words=(express-query '') CURRENT=2 PREFIX=
source $completion >/dev/null

failures=0
while IFS=$'\t' read -r typed expected; do
  [[ -z $typed || $typed == \#* ]] && continue
  words=(${(s: :)typed})
  if [[ $typed == *'~' ]]; then
    words[-1]=${words[-1]%'~'}
    words+=('')
  fi
  CURRENT=$#words
  PREFIX=${words[CURRENT]}
  got=(${(o)${(f)"$(_express-query)"}})
  want=(${(o)${(s: :)expected}})
  if [[ "$got" != "$want" ]]; then
    print -r -- "FAIL: '$typed' offered ($got), not ($want)"
    (( failures++ ))
  fi
done
(( failures == 0 ))
