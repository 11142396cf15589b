# fish completion for express-query: subcommands, each form's own options, couriers by display
# name, code and abbreviation, file names after --db and the numbers on the parcel list.

set -g __express_query_subcommands add remove list refresh watch history edit
set -g __express_query_value_options --host --db --timeout --max-page -j --jobs --pace --title --courier \
    --every --on-change --hook-timeout --captcha-timeout

# The words typed before the cursor without the options and their values: the form first
# ("query" for the one-shot form), then the plain words after it. --db's value goes into __express_query_db.
function __express_query_words
    set -l tokens (commandline -opc)
    set -e tokens[1]
    set -l form query
    set -l plain
    set -g __express_query_db
    set -l skip 0
    set -l ended 0
    for token in $tokens
        if test $skip = 1
            set skip 0
        else if test $ended = 0 -a "$token" = --
            set ended 1
        else if test $ended = 0; and contains -- $token $__express_query_value_options
            set skip 1
            test "$token" = --db; and set -g __express_query_db db-next
        else if test $ended = 0; and string match -q -- '--db=*' $token
            set -g __express_query_db (string replace -- '--db=' '' $token)
        else if test $ended = 0; and string match -q -- '-?*' $token
        else if test $form = query; and test (count $plain) = 0; and contains -- $token $__express_query_subcommands
            set form $token
        else
            set -a plain $token
        end
        if test "$__express_query_db" = db-next -a $skip = 0
            set -g __express_query_db $token
        end
    end
    printf '%s\n' $form $plain
end

# True when the form is one of the arguments.
function __express_query_in
    contains -- (__express_query_words)[1] $argv
end

# True when the plain words after the form number one of the arguments ("query 0": nothing
# typed yet).
function __express_query_at
    # An option's value is no plain word.
    contains -- (commandline -opc)[-1] $__express_query_value_options; and return 1
    set -l words (__express_query_words)
    test "$words[1]" = "$argv[1]"; and contains -- (math (count $words) - 1) $argv[2..-1]
end

# Couriers by every word that names them, each with its display name.
function __express_query_couriers
    command -q express-query; or return
    command express-query --list 2>/dev/null | awk '{ for (i = 2; i <= NF; i++) print $i "\t" $2 }'
end

# The numbers on the list, read through the program's CSV listing; after a courier, only its
# parcels'. A list that does not exist yet is left unmade.
function __express_query_numbers
    set -l words (__express_query_words)
    set -l db $__express_query_db
    if test -z "$db"
        set -l data $XDG_DATA_HOME
        string match -q -- '/*' "$data"; or set data $HOME/.local/share
        set db $data/express-query/parcels.db
    end
    set db (string replace -r -- '^~/' "$HOME/" $db)
    test -f "$db"; and command -q express-query; or return
    set -l code
    if test (count $words) -ge 2; and string match -qr -- '[^0-9]' $words[2]
        set code (command express-query --list 2>/dev/null | awk -v word="$words[2]" '
            { for (i = 2; i <= NF; i++) if ($i == word || $i == tolower(word)) { print $3; exit } }')
    end
    command express-query --db "$db" list --all --csv 2>/dev/null | awk -v code="$code" '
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
          if (!header && (code == "" || cell[1] == code) && !seen[cell[3]]++) print cell[3] "\t" cell[2]
          header = 0; field = 1; value = ""
        }'
end

complete -c express-query -f

# The first word: a subcommand or a courier.
complete -c express-query -n '__express_query_at query 0' -a add -d 'put parcels on the list'
complete -c express-query -n '__express_query_at query 0' -a remove -d 'take parcels off the list'
complete -c express-query -n '__express_query_at query 0' -a list -d 'one row per parcel'
complete -c express-query -n '__express_query_at query 0' -a refresh -d 'look up the parcels that are due'
complete -c express-query -n '__express_query_at query 0' -a watch -d 'check each parcel when it is due'
complete -c express-query -n '__express_query_at query 0' -a history -d 'every event of a parcel'
complete -c express-query -n '__express_query_at query 0' -a edit -d 'another title or courier for a parcel'
complete -c express-query -n '__express_query_at query 0' -a '(__express_query_couriers)'
complete -c express-query -n '__express_query_at add 0' -a '(__express_query_couriers)'
complete -c express-query -n '__express_query_at remove 0; or __express_query_at history 0; or __express_query_at edit 0; or __express_query_at refresh 0' \
    -a '(__express_query_couriers; __express_query_numbers)'
complete -c express-query -n '__express_query_at remove 1 2 3 4 5 6 7 8 9; or __express_query_at refresh 1 2 3 4 5 6 7 8 9; or __express_query_at history 1; or __express_query_at edit 1' \
    -a '(__express_query_numbers)'

# The options, each with the forms it goes with.
complete -c express-query -n '__express_query_in query add refresh watch edit' -l host -x -d 'host (and port) of the tracking site'
# Before the subcommand's word, any form's options may come.
complete -c express-query -n 'not __express_query_in query; or test (count (__express_query_words)) -eq 1' -l db -r -F -d "the list's file"
complete -c express-query -n '__express_query_in query list refresh watch history' -l json -d 'one JSON object a line'
complete -c express-query -n '__express_query_in query add refresh watch edit' -s j -l jobs -x -d 'lookups at a time'
complete -c express-query -n '__express_query_in query add refresh watch edit' -l timeout -x -d 'the longest a request may take, in seconds'
complete -c express-query -n '__express_query_in query add refresh watch edit' -l max-page -x -d 'the largest page read'
complete -c express-query -n '__express_query_in query' -l keep-captcha -d 'leave the captcha image files behind'
complete -c express-query -n '__express_query_in query' -l list -d 'the couriers'
complete -c express-query -n '__express_query_in query' -l show-config -d 'the host in use and where it came from'
complete -c express-query -n '__express_query_in query' -l version -d "the program's version"
complete -c express-query -s h -l help -d 'usage and options'
complete -c express-query -n '__express_query_in add edit' -l title -x -d 'a name of your own for the parcel'
complete -c express-query -n '__express_query_in edit' -l courier -x -a '(__express_query_couriers)' -d 'the courier the parcel moves to'
complete -c express-query -n '__express_query_in list' -l all -d 'delivered parcels too'
complete -c express-query -n '__express_query_in refresh' -l all -d 'every tracked parcel, due or not'
complete -c express-query -n '__express_query_in add refresh watch edit' -l pace -x -d 'queries a minute to the host'
complete -c express-query -n '__express_query_in list' -l csv -d 'CSV with a header line'
complete -c express-query -n '__express_query_in watch' -l every -x -d 'the longest wait between two checks'
complete -c express-query -n '__express_query_in watch' -l on-change -x -d 'a command run for every change'
complete -c express-query -n '__express_query_in watch' -l hook-timeout -x -d 'the longest the command may run'
complete -c express-query -n '__express_query_in watch' -l captcha-timeout -x -d 'the longest a captcha prompt waits'
