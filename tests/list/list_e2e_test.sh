#!/usr/bin/env bash
# ExpressList.exe end to end under Wine, driven from outside by the list probe against the
# simulator: three parcels added through the dialog and two refused, a moving parcel's
# notification, a parcel added by the console meanwhile, a delete with its question, an add and a
# delete while another process holds the list, the tray's tooltip, a click on a notification, an
# edit, domestic post with the window shown, closed while asking and hidden, one instance only and
# a second start with another list refused, the tray icon's menu down to 退出 and the store it
# leaves, a start hidden with a code to ask; then a refused store, a list replaced while open,
# and the window in the English
# locale, where the site goes down. Between them the user's own ways: the host from the
# environment and from the config file (in a plain prefix, whose fonts are Wine's own), 设置, the
# find box, the keys, the row's context menu, the sort arrow and the window made small and large.
# The exe's compiled host reaches nothing: every lookup goes where the user said.
# Usage: list_e2e_test.sh LIST_EXE PROBE CONSOLE_EXE SIMULATOR OUTDIR
set -uo pipefail
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
exe="$1" probe="$2" console="$3" simulator="$4" out="$5"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
wine_run="$here/../../scripts/wine-run"
name="$(basename "$exe")"
rm -rf "$out" && mkdir -p "$out"
out="$(mktemp -d "$out/run.XXXXXX")"

fail() {
  echo "list e2e: $*" >&2
  import -window root "$out/failed.png" 2>/dev/null && echo "list e2e: the screen then: $out/failed.png" >&2
  exit 1
}
[ -x "$simulator" ] || fail "no simulator at $simulator (build the native preset first)"
"$simulator" --port 0 --port-file "$out/port" --max-seconds 600 >"$out/simulator.log" 2>&1 &
simulator_pid=$!
app_pid=""
second_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$second_pid" ] && kill "$second_pid" 2>/dev/null
  kill "$simulator_pid" 2>/dev/null
  # The plain prefix's programs run under a server of their own, which kill above never reaches.
  [ -n "${plain:-}" ] && WINEPREFIX="$plain" wineserver -k 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
for _ in $(seq 100); do
  [ -s "$out/port" ] && break
  kill -0 "$simulator_pid" 2>/dev/null || fail "the simulator did not start: $(cat "$out/simulator.log")"
  sleep 0.1
done
port="$(cat "$out/port" 2>/dev/null)"
[ -n "$port" ] || fail "the simulator did not start: $(cat "$out/simulator.log")"
# The host as the user sets it for the console and the list alike.
export EXPRESS_QUERY_HOST="127.0.0.1:$port"
sim_log() { curl -s "http://127.0.0.1:$port/__test/log${1:-}"; }
# Waits until the site was asked for the number.
asked_for() {
  for _ in $(seq 100); do sim_log | grep -q "postid=$1" && return 0; sleep 0.2; done
  return 1
}
# What the user made of the window last time is theirs: every run starts from the defaults.
"$wine_run" reg delete 'HKCU\Software\ExpressQuery' /f >/dev/null 2>&1

probe() { "$wine_run" "$probe" "$name" "$@"; }
# Waits for the list's process (or the one given) to end; its exit code, or 124 after the
# seconds given.
ended() {
  local pid="${2:-$app_pid}"
  for _ in $(seq $(($1 * 10))); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && return 124
  wait "$pid"
}
expect() {  # expect FILE TEXT: the file holds the text
  grep -qF -- "$2" "$1" || { cat "$1" >&2; fail "$1 lacks \"$2\""; }
}
# refused NAME WHAT SECONDS PID TEXT...: within the seconds a message box holding each text
# (kept in $out/NAME.txt), then the process ends with status 2.
refused() {
  local file="$out/$1.txt" what="$2" seconds="$3" pid="$4" rc
  shift 4
  probe messagebox "$seconds" >"$file" || fail "no message box for $what"
  cat "$file"
  for text in "$@"; do expect "$file" "$text"; done
  ended 15 "$pid"
  rc=$?
  [ "$rc" -eq 2 ] || fail "$what ended with $rc"
}

store="$out/store/parcels.db"
mkdir -p "$out/store"
db="Z:$store"
# The local site takes queries as fast as they come: the pace the list keeps, set as a user sets
# it, for the desktop list as for the console.
"$wine_run" "$console" --db "$db" --host "127.0.0.1:$port" refresh --pace 600/min >"$out/pace.txt" 2>&1 ||
  fail "the pace was not set: $(cat "$out/pace.txt")"
"$wine_run" "$exe" --db "$db" &
app_pid=$!

probe wait 60 \
  + add 圆通 1234567890 生日礼物 \
  + add 申通 9876543210 "" \
  + add 圆通 F-GROW-1234567890 会动的 \
  + add 圆通 "12345📦" "" \
  + add 圆通 1234567890 again \
  + row 1234567890 30 + row 9876543210 30 + row F-GROW-1234567890 30 \
  >"$out/added.txt" || fail "the parcels were not added: $(cat "$out/added.txt")"
expect "$out/added.txt" "refused: 单号含有查询网站（GBK 编码）无法表示的字符。"
expect "$out/added.txt" "refused: 这个快递已在列表中。"
[ "$(grep -c '^added$' "$out/added.txt")" -eq 3 ] || fail "not three added: $(cat "$out/added.txt")"
# Each row's state once its first lookup is in.
probe row "| 1234567890 | 圆通 | 生日礼物 | 2013-01-30 15:42 | 已签收，签收人：本人" 30 \
  + row "| 9876543210 | 申通 |  | 2013-02-02 21:03 | 快件在途中" 30 + rows >"$out/rows.txt" ||
  fail "the states did not come: $(cat "$out/rows.txt")"
grep -q '^已签收 | .*| 1234567890 | 圆通 ' "$out/rows.txt" || fail "not delivered: $(cat "$out/rows.txt")"
grep -q '^运输中 | .*| 9876543210 | 申通 ' "$out/rows.txt" || fail "not in transit: $(cat "$out/rows.txt")"
expect "$out/rows.txt" "| 1234567890 | 圆通 | 生日礼物 |"
expect "$out/rows.txt" "| 9876543210 | 申通 |"
[ "$(grep -c ' | ' "$out/rows.txt")" -eq 5 ] || fail "not three rows: $(cat "$out/rows.txt")"

# The moving parcel: looked up again, a new line, a notification with its words.
probe click 606 + notice "圆通 会动的 运输中" 60 + tip >"$out/notice.txt" || fail "no notification"
cat "$out/notice.txt"
expect "$out/notice.txt" "正在发往 北京"  # the newest of its new lines
expect "$out/notice.txt" "我的快递：2 件在途"
# A click on the notification opens the window at that parcel, wherever its row is (sorted by 单号
# it is the last); 编辑 gives it a new title.
probe sort 3 || fail "no click on 单号"
for _ in $(seq 20); do
  probe rows >"$out/sorted.txt" && tail -1 "$out/sorted.txt" | grep -q "| F-GROW-1234567890 |" && break
  sleep 0.2
done
tail -1 "$out/sorted.txt" | grep -q "| F-GROW-1234567890 |" || fail "not sorted by 单号: $(cat "$out/sorted.txt")"
probe select 9876543210 + balloonclick + shown 10 + selected + edit F-GROW-1234567890 "会动的书" \
  + row "F-GROW-1234567890 | 圆通 | 会动的书" 10 >"$out/opened.txt" || fail "the notification's parcel: $(cat "$out/opened.txt")"
grep -q '^运输中 | .*| F-GROW-1234567890 | 圆通 | 会动的 |  | 正在发往 北京$' "$out/opened.txt" ||
  fail "not the notification's parcel: $(cat "$out/opened.txt")"

# The heading sorted by carries the arrow: 单号, going up.
probe arrow >"$out/arrow.txt" && [ "$(cat "$out/arrow.txt")" = "3 up" ] || fail "the sort arrow: $(cat "$out/arrow.txt")"

# The find box: the number, the title or the courier, as one types; emptied, every row again.
found() {  # found TEXT COUNT [ROW]
  probe find "$1" + rows >"$out/find.txt" || fail "the find box took no text"
  [ "$(grep -c ' | ' "$out/find.txt")" -eq "$2" ] || fail "\"$1\" found not $2: $(cat "$out/find.txt")"
  [ -z "${3:-}" ] || expect "$out/find.txt" "$3"
}
found 生日 1 "| 1234567890 | 圆通 | 生日礼物 |"
found SHENTONG 1 "| 9876543210 | 申通 |"
found " f-grow " 1 "| F-GROW-1234567890 |"
found 没有这个 0
found "" 3

# The keys on the selected row: Ctrl+C copies its number, Enter edits it, Del asks before it
# deletes; Ctrl+N adds one; F5 looks every open parcel up at once.
probe emptyclipboard + select 9876543210 + key ctrl+c + clipboard >"$out/keys.txt" || fail "Ctrl+C: $(cat "$out/keys.txt")"
[ "$(tail -1 "$out/keys.txt")" = 9876543210 ] || fail "Ctrl+C copied: $(cat "$out/keys.txt")"
probe select 9876543210 + key enter + dialog 编辑快递 >"$out/keys.txt" || fail "Enter opened no edit: $(cat "$out/keys.txt")"
probe select 9876543210 + key del + question 10 + row 9876543210 1 >"$out/keys.txt" || fail "Del: $(cat "$out/keys.txt")"
expect "$out/keys.txt" "从列表中删除 申通 9876543210？"
probe key ctrl+n + dialog 添加快递 >"$out/keys.txt" || fail "Ctrl+N opened no add: $(cat "$out/keys.txt")"
sim_log "?clear=1" >/dev/null
probe key f5 >/dev/null && asked_for 9876543210 || fail "F5 asked the site nothing"

# The row's context menu: 复制单号, 立即刷新 (that parcel), 编辑, 删除.
probe select 生日礼物 + context 1 + clipboard >"$out/menu.txt" || fail "复制单号: $(cat "$out/menu.txt")"
[ "$(tail -1 "$out/menu.txt")" = 1234567890 ] || fail "复制单号 copied: $(cat "$out/menu.txt")"
sim_log "?clear=1" >/dev/null
probe select 生日礼物 + context 2 >/dev/null && asked_for 1234567890 || fail "立即刷新 did not look the parcel up"
probe select 会动的书 + context 3 + dialog 编辑快递 >/dev/null || fail "编辑 opened no dialog"
probe select 会动的书 + context 4 + question 10 >"$out/menu.txt" || fail "删除: $(cat "$out/menu.txt")"
expect "$out/menu.txt" "从列表中删除 圆通 F-GROW-1234567890（会动的书）？"

# Made small, the list still shows rows and shares the height with the history; made large, the
# columns fill the width and the history reaches the status line.
probe resize 400 300 + layout >"$out/small.txt" || fail "no small window"
read -r _ rows _ _ _ small_history _ gap <"$out/small.txt"
[ "$rows" -ge 3 ] && [ "$small_history" -gt 0 ] && [ "$gap" -ge 0 ] && [ "$gap" -le 8 ] ||
  fail "at 400 x 300: $(cat "$out/small.txt")"
probe resize 1600 1000 + layout >"$out/large.txt" || fail "no large window"
read -r _ rows _ filled _ large_history _ gap <"$out/large.txt"
[ "$rows" -ge 20 ] && [ "$filled" = FILLED ] && [ "$gap" -ge 0 ] && [ "$gap" -le 8 ] &&
  [ "$large_history" -gt $((small_history * 2)) ] || fail "at 1600 x 1000: $(cat "$out/large.txt") (small: $(cat "$out/small.txt"))"
probe resize 900 600 >/dev/null

# The console adds a parcel while the window runs: the row comes within seconds.
"$wine_run" "$console" --db "$db" --host "127.0.0.1:$port" add 中通 0000000000 >"$out/console.txt" 2>&1 ||
  fail "the console did not add: $(cat "$out/console.txt")"
probe row 0000000000 15 + delete 9876543210 + norow 9876543210 10 + rows >"$out/deleted.txt" ||
  fail "the console's parcel or the delete: $(cat "$out/deleted.txt")"
expect "$out/deleted.txt" "从列表中删除 申通 9876543210？"
expect "$out/deleted.txt" "| 0000000000 | 中通 |"

# Another process holds the list's write lock: the window goes on answering and the dialog says
# it waits; cancelled then, the add still lands once the lock is let go, and so does a delete.
probe lock "$db" + add 中通 5555555555 锁着时加的 + answers + delete 0000000000 + answers + row 0000000000 1 \
  + unlock + row "5555555555 | 中通 | 锁着时加的" 15 + norow 0000000000 10 >"$out/locked.txt" ||
  fail "the changes made while locked: $(cat "$out/locked.txt")"
expect "$out/locked.txt" "refused: 快递列表正被另一个程序写入，等它写完后保存…"

# Domestic post while the window is shown: the dialog with the image, a new image on request,
# and the code of the image shown last answers it.
code() { curl -s "http://127.0.0.1:$port/__test/captcha"; }
probe add 邮政国内 1234567890 国内件 + captcha another >"$out/captcha.txt" || fail "no captcha dialog: $(cat "$out/captcha.txt")"
expect "$out/captcha.txt" "邮政国内 1234567890 的验证码："
# The whole row waited for: its cells are read one by one, and a reload may come between them.
probe captcha "$(code)" + row "| 1234567890 | 邮政国内 | 国内件 | 2013-01-30 15:42 | 已签收，签收人：本人" 30 \
  >"$out/captcha-row.txt" || fail "the code was not taken"
grep -q '^已签收 |' "$out/captcha-row.txt" || fail "not delivered: $(cat "$out/captcha-row.txt")"
# Closed while its dialog asks: the dialog goes with the window, and the parcel waits and says so.
probe add 邮政国内 5555555555 关窗时问的 + captcha wait + close + hidden 10 + nocaptcha 2 \
  + row "需要验证码 |  |  | 5555555555 | 邮政国内 | 关窗时问的 |  | 未查询" 20 + tip >"$out/closed-asking.txt" ||
  fail "closed while asking: $(cat "$out/closed-asking.txt")"
expect "$out/closed-asking.txt" "1 件需要验证码"
# Shown, it asks again; closed before the image has come, no dialog comes for it.
curl -s "http://127.0.0.1:$port/__test/image-delay?ms=4000" >/dev/null
probe click 701 + shown 10 + close + hidden 10 + nocaptcha 8 + row "需要验证码 |  |  | 5555555555" 5 \
  >"$out/closed-early.txt" || fail "closed before the image came: $(cat "$out/closed-early.txt")"
# Hidden, a domestic parcel the console adds waits too; shown again, each waiting parcel asks.
"$wine_run" "$console" --db "$db" --host "127.0.0.1:$port" add 邮政国内 9876543210 </dev/null >/dev/null 2>&1
probe row "需要验证码 |  |  | 9876543210 | 邮政国内 |" 20 + tip >"$out/waiting.txt" ||
  fail "the waiting parcel: $(cat "$out/waiting.txt")"
expect "$out/waiting.txt" "2 件需要验证码"
probe click 701 + shown 10 >/dev/null || fail "the window was not shown"
for _ in 1 2; do
  # The code is the image's once its dialog shows it.
  probe captcha wait >>"$out/asked.txt" && probe captcha "$(code)" || fail "a waiting parcel was not asked for when shown"
done
expect "$out/asked.txt" "邮政国内 9876543210 的验证码："
expect "$out/asked.txt" "邮政国内 5555555555 的验证码："
probe norow 需要验证码 30 + row "9876543210 | 邮政国内" 10 || fail "the waiting parcels' codes were not taken"

# Closed, it stays in the tray; a second start brings it forward and ends.
probe close + hidden 10 || fail "closing did not hide the window"
"$wine_run" "$exe" --db "$db" || fail "the second start ended with $?"
probe shown 10 + windows >"$out/second.txt" || fail "the second start did not bring the window forward"
[ "$(cat "$out/second.txt")" = 1 ] || fail "two list windows: $(cat "$out/second.txt")"
# A second start with another list cannot open it: a message box names the list that is open,
# and it ends with status 2, its own list not made.
"$wine_run" "$exe" --db "Z:$out/store/other.db" &
second_pid=$!
refused second-other "the second start with another list" 30 "$second_pid" \
  "快递列表已在运行" "${store//\//\\}" "other.db"
second_pid=""
[ ! -e "$out/store/other.db" ] || fail "the second start made its list"
probe windows >"$out/second.txt" && [ "$(cat "$out/second.txt")" = 1 ] || fail "two list windows: $(cat "$out/second.txt")"

# The tray icon's menu as a user works it: a right click on the icon, the arrow key down to an
# item (1 打开, 2 立即刷新, 3 开机启动, 4 退出), Enter. 打开 shows the hidden window.
probe close + hidden 10 + menu 1 + shown 10 >/dev/null || fail "打开 did not show the window"
# 立即刷新 asks the site at once, though no parcel is due yet.
sim_log "?clear=1" >/dev/null
probe menu 2 >/dev/null || fail "no 立即刷新 in the tray menu"
for _ in $(seq 100); do sim_log | grep -q 'postid=' && break; sleep 0.2; done
sim_log | grep -q 'postid=' || fail "立即刷新 asked the site nothing"
# 开机启动 writes the Run key and takes it off again, read back from the registry; its check
# mark, as drawn, says what the key held when the menu opened.
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
autostart() {  # autostart MARK_SEEN VALUE_AFTER [look]
  probe menu 3 ${3:-} >"$out/autostart.txt" || fail "no 开机启动 in the tray menu"
  [ "$(cat "$out/autostart.txt")" = "$1" ] || fail "开机启动 was $(cat "$out/autostart.txt"), not $1"
  if "$wine_run" reg query "$run_key" /v ExpressList >"$out/run.txt" 2>&1; then
    [ "$2" = on ] || fail "the Run value stayed: $(cat "$out/run.txt")"
    expect "$out/run.txt" "$name\" --hidden"
  else
    [ "$2" = off ] || fail "no Run value: $(cat "$out/run.txt")"
  fi
}
autostart unchecked on
autostart checked on look
autostart checked off
autostart unchecked off look

# 退出 ends the program, code 0, its store closed whole: no WAL left beside it, every parcel in it.
probe menu 4 >/dev/null || fail "no 退出 in the tray menu"
ended 15
rc=$?
app_pid=""
[ "$rc" -eq 0 ] || fail "退出 ended with $rc"
[ ! -e "$store-wal" ] || fail "退出 left the store's WAL: $(ls "$out/store")"
"$wine_run" "$console" --db "$db" list --all --json >"$out/after-exit.txt" 2>&1 ||
  fail "the store after 退出: $(cat "$out/after-exit.txt")"
for parcel in yuantong:1234567890 yuantong:F-GROW-1234567890 zhongtong:5555555555 youzhengguonei:1234567890 \
              youzhengguonei:5555555555 youzhengguonei:9876543210; do
  grep -q "\"courier\":\"${parcel%%:*}\",.*\"number\":\"${parcel#*:}\"" "$out/after-exit.txt" ||
    fail "the store after 退出 lacks $parcel: $(cat "$out/after-exit.txt")"
done
[ "$(grep -c '"number"' "$out/after-exit.txt")" -eq 6 ] || fail "not six parcels after 退出: $(cat "$out/after-exit.txt")"

# Started hidden, as at log-on, with a domestic parcel due: it waits without a dialog until the
# window is opened, then asks.
"$wine_run" "$console" --db "$db" --host "127.0.0.1:$port" add 邮政国内 1111111111 </dev/null >/dev/null 2>&1
"$wine_run" "$exe" --db "$db" --hidden &
app_pid=$!
probe wait 60 + row "需要验证码 |  |  | 1111111111" 30 + nocaptcha 2 + visible + tip >"$out/hidden-start.txt" ||
  fail "started hidden: $(cat "$out/hidden-start.txt")"
expect "$out/hidden-start.txt" "hidden"
expect "$out/hidden-start.txt" "1 件需要验证码"
probe click 701 + shown 10 + captcha wait >"$out/hidden-asked.txt" || fail "opened, it did not ask"
expect "$out/hidden-asked.txt" "邮政国内 1111111111 的验证码："
probe captcha "$(code)" + norow 需要验证码 30 + click 704 || fail "the code was not taken"
ended 15
rc=$?
app_pid=""
[ "$rc" -eq 0 ] || fail "the hidden start ended with $rc"

# A store that is no database: one message box naming it, the file left as it was, status 2.
bad="$out/store/bad.db"
printf 'this is no parcel list, only some text long enough to look at\n' >"$bad"
cp "$bad" "$out/bad.before"
"$wine_run" "$exe" --db "Z:$bad" &
app_pid=$!
refused refused "a refused store" 60 "$app_pid" "无法打开快递列表" "bad.db"
app_pid=""
cmp -s "$bad" "$out/bad.before" || fail "the refused store was changed"
ls "$out/store" | grep -q 'bad.db-' && fail "files were left beside the refused store: $(ls "$out/store")"

# The list replaced by another file while the window is open, as Linux lets a process do under
# Wine: one message box naming it, status 2, and the file now in its place left as it is.
replaced="$out/store/replaced.db"
"$wine_run" "$console" --db "Z:$out/store/other.db" --host 127.0.0.1:1 add 申通 7777777777 </dev/null >/dev/null 2>&1
"$wine_run" "$console" --db "Z:$replaced" --host 127.0.0.1:1 add 圆通 6666666666 </dev/null >/dev/null 2>&1
"$wine_run" "$exe" --db "Z:$replaced" &
app_pid=$!
probe wait 60 + row 6666666666 30 >"$out/before-replaced.txt" || fail "the list to replace: $(cat "$out/before-replaced.txt")"
cp "$out/store/other.db" "$out/other.before"
mv "$out/store/other.db" "$replaced"
refused replaced "a replaced list" 30 "$app_pid" "快递列表的文件已被删除或替换" "replaced.db"
app_pid=""
cmp -s "$replaced" "$out/other.before" || fail "the file put in the list's place was written"

# A plain prefix, as a new Wine user has it: none of our font set-up, only the system's CJK
# fonts; the host from the config file alone, and 设置 writing a new one into it.
plain="$out/plain-prefix"
plain_wine() {
  env -u EXPRESS_QUERY_HOST WINEPREFIX="$plain" WINEDEBUG=-all LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 \
    WINEDLLOVERRIDES="mscoree,mshtml=" "$@"
}
plain_wine wineboot -i >/dev/null 2>&1 </dev/null
appdata="$(find "$plain/drive_c/users" -mindepth 3 -maxdepth 3 -type d -path '*/AppData/Roaming' ! -path '*/Public/*' | head -1)"
[ -n "$appdata" ] || fail "the plain prefix has no AppData: $(ls "$plain/drive_c/users")"
mkdir -p "$appdata/ExpressQuery"
config="$appdata/ExpressQuery/config"
printf '# the tracking site\r\nhost = 127.0.0.1:%s\r\n' "$port" >"$config"
plain_wine wine "$exe" --db "Z:$out/store/plain.db" &
app_pid=$!
plain_probe() { plain_wine wine "$probe" "$name" "$@"; }
plain_probe wait 60 + add 申通 9876543210 + add 圆通 1234567890 原样的字 + row "| 9876543210 | 申通 |  | 2013-02-02 21:03 | 快件在途中" 30 \
  + row "| 1234567890 | 圆通 | 原样的字 | 2013-01-30 15:42 | 已签收" 30 \
  + face >"$out/plain.txt" || fail "the plain prefix: $(cat "$out/plain.txt")"
# A face with the Chinese glyphs, at a size where it draws every stroke.
face="$(tail -1 "$out/plain.txt" | tr -d '\r')"
[[ "$face" =~ ^[^\ ].*\ [0-9]+\ whole$ ]] || fail "no whole Chinese face in the plain prefix: $(cat "$out/plain.txt")"
# 设置 looks the open parcels up again at the new host (the delivered one is done with): what
# the site is asked from now on comes from 设置 alone.
sim_log "?clear=1" >/dev/null
plain_probe settings "localhost:$port" >"$out/settings.txt" || fail "设置: $(cat "$out/settings.txt")"
expect "$out/settings.txt" "127.0.0.1:$port | "
expect "$out/settings.txt" "config, line 2"
[ "$(tr -d '\r' <"$config")" = "$(printf '# the tracking site\nhost = localhost:%s' "$port")" ] ||
  fail "设置 wrote: $(cat -A "$config")"
asked_for 9876543210 && sim_log | grep -qi "^Host: localhost:$port" || fail "the new host was not asked: $(sim_log)"
plain_probe click 704 >/dev/null
ended 15
rc=$?
app_pid=""
[ "$rc" -eq 0 ] || fail "the plain prefix's run ended with $rc"
WINEPREFIX="$plain" wineserver -k 2>/dev/null

# The English Windows: Chinese titles whole, the list as in Chinese.
export EQ_WINE_LANG=en_US.UTF-8
"$wine_run" "$exe" --db "$db" &
app_pid=$!
probe wait 60 + add 顺丰 1234567890 "英文系统的标题" + row "| 1234567890 | 顺丰 | 英文系统的标题 |" 30 + face \
  >"$out/english.txt" || fail "the English locale: $(cat "$out/english.txt")"
face="$(tail -1 "$out/english.txt" | tr -d '\r')"
[[ "$face" =~ ^[^\ ].*\ [0-9]+\ whole$ ]] || fail "no whole Chinese face in the English locale: $(cat "$out/english.txt")"
# The site gone: the rows say 无法连接 with the time, and the program goes on.
kill "$simulator_pid" 2>/dev/null
wait "$simulator_pid" 2>/dev/null
probe click 606 + row "| 无法连接 " 60 + status + click 704 >"$out/down.txt" || fail "the site down: $(cat "$out/down.txt")"
# Beside the state, which stays as it was, with the time of the try.
grep -Eq '^[^|]+ \|[^|]*\| 无法连接 [0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2} \|' "$out/down.txt" ||
  fail "no time of the try: $(cat "$out/down.txt")"
grep -q '^无法连接 |' "$out/down.txt" && fail "无法连接 in place of the state: $(cat "$out/down.txt")"
# The status line names the host tried and where to change it.
expect "$out/down.txt" "无法连接 127.0.0.1:$port。网站地址可在“设置”中修改"
expect "$out/down.txt" 'ExpressQuery\config'
ended 15
rc=$?
app_pid=""
[ "$rc" -eq 0 ] || fail "the English run ended with $rc"
echo "list e2e: passed"
