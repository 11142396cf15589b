#compdef express-query
# zsh completion for express-query: subcommands, each form's own options, couriers by display
# name, code and abbreviation, file names after --db and the numbers on the parcel list.

# The catalogue as the program prints it (row, display name, code, abbreviations), once per
# shell.
_express_query_catalogue() {
  if (( ! ${+_express_query_catalogue_lines} )); then
    typeset -g _express_query_catalogue_lines="$(command express-query --list 2>/dev/null)"
  fi
  print -r -- "$_express_query_catalogue_lines"
}

# The numbers on the list (of one courier's parcels when a code is given), read through the
# program's CSV listing. A list that does not exist yet is left unmade.
_express_query_numbers() {  # db (empty: the default), courier code (empty: all)
  local db=$1
  if [[ -z $db ]]; then
    local data=${XDG_DATA_HOME:-}
    [[ $data == /* ]] || data=$HOME/.local/share
    db=$data/express-query/parcels.db
  fi
  [[ -f $db ]] || return
  command express-query --db "$db" list --all --csv 2>/dev/null | awk -v code="$2" '
    # RFC 4180 records: quoted fields may hold commas, quotes and line breaks.
    BEGIN { field = 1; value = ""; quoted = 0; header = 1 }
    {
      line = $0
      if (!quoted) sub(/\r$/, "", line)
      for (i = 1; i <= length(line); i++) {
        c = substr(line, i, 1)
        if (quoted) {
          if (c == "\"" && substr(line, i + 1, 1) == "\"") { value = value c; i++ }
          else if (c == "\"") quoted = 0
          else value = value c
        } else if (c == "\"") quoted = 1
        else if (c == ",") { cell[field++] = value; value = "" }
        else value = value c
      }
      if (quoted) { value = value "\n"; next }
      cell[field] = value
      if (!header && (code == "" || cell[1] == code) && !seen[cell[3]]++) print cell[3]
      header = 0; field = 1; value = ""
    }'
}

_express-query() {
  local -a subcommands=(add remove list refresh watch history edit)
  # The options of each form, as its --help lists them ("query" is the one-shot form). A new
  # option goes into its forms' lists, and into value_options when it takes a value.
  local -A forms=(
    query   '--host --json -j --jobs --timeout --max-page --keep-captcha --list --show-config --help -h --version --'
    add     '--db --host --title -j --jobs --pace --timeout --max-page --help -h --'
    remove  '--db --help -h --'
    list    '--db --all --json --csv --help -h'
    refresh '--db --host --all -j --jobs --pace --timeout --max-page --json --help -h --'
    watch   '--db --host --every -j --jobs --pace --timeout --max-page --on-change --hook-timeout --captcha-timeout --json --help -h'
    history '--db --json --help -h --'
    edit    '--db --host --title --courier -j --jobs --pace --timeout --max-page --help -h --'
  )
  local value_options=' --host --db --timeout --max-page -j --jobs --pace --title --courier --every --on-change --hook-timeout --captcha-timeout '
  local -a couriers=(${(f)"$(_express_query_catalogue | awk '{ for (i = 2; i <= NF; i++) print $i }')"})

  # The words before this one: the subcommand, the plain words after it, --db's value.
  local form=query word db= ended=
  local -a positional
  local i
  for (( i = 2; i < CURRENT; i++ )); do
    word=${words[i]}
    if [[ -n $ended || $word != -?* ]]; then
      if [[ -z $ended && $form == query && $#positional -eq 0 && -n ${subcommands[(r)$word]} ]]; then
        form=$word
      else
        positional+=("$word")
      fi
    elif [[ $word == -- ]]; then
      ended=1
    elif [[ $value_options == *" $word "* ]]; then
      [[ $word == --db ]] && db=${(Q)words[i + 1]}
      (( i++ ))
    elif [[ $word == --db=* ]]; then
      db=${(Q)word#--db=}
    fi
  done
  db=${~db}

  local cur=${words[CURRENT]} prev=${words[CURRENT - 1]}
  if [[ -z $ended && $cur == --*=* ]]; then
    prev=${cur%%=*}
    compset -P '*='
  elif [[ -n $ended || $value_options != *" $prev "* ]]; then
    prev=
  fi
  case $prev in
    --db) _files; return ;;
    --courier) compadd -- $couriers; return ;;
    ?*) _message "${prev#--}"; return ;;  # a host, a time, a command, a title: the user's own
  esac

  if [[ -z $ended && $cur == -* ]]; then
    # Before the subcommand's word, the list's file may be named too.
    local extra=
    [[ $form == query && $#positional -eq 0 ]] && extra=--db
    compadd -- ${=forms[$form]} $extra
    return
  fi

  local code
  case $form:$#positional in
    query:0) compadd -- $subcommands $couriers ;;
    add:0) compadd -- $couriers ;;
    remove:0 | history:0 | edit:0 | refresh:0) compadd -- $couriers ${(f)"$(_express_query_numbers "$db")"} ;;
    remove:* | refresh:* | history:1 | edit:1)
      # After a courier, its parcels' numbers; remove and refresh take more than one.
      code=$(_express_query_catalogue | awk -v word="${positional[1]}" '
        { for (i = 2; i <= NF; i++) if ($i == word || $i == tolower(word)) { print $3; exit } }')
      if [[ -n $code ]]; then
        compadd -- ${(f)"$(_express_query_numbers "$db" "$code")"}
      elif [[ $form == remove || $form == refresh ]]; then
        compadd -- ${(f)"$(_express_query_numbers "$db")"}
      fi
      ;;
  esac
}

_express-query "$@"
