#!/bin/bash
# The FTP account with Debian's real pure-pw, checked by logging in to a real
# pure-ftpd that reads the database. Each password costs the tool a few seconds of
# hashing: keep this to one account creation and one change.
source "$(dirname "$0")/lib.sh"

case_ "no password file: the account is created and gets the password from stdin"
expect_absent /etc/pureftpd.passwd /etc/pureftpd.pdb
printf 'Zel-s3cret\nZel-s3cret\n' | zs cmd=ftp_passwd opt=ftpuser
[[ -e /etc/pureftpd.pdb ]] || fail "no database"
expect_absent /tmp/input.script
expect_eq "$(cut -d: -f1,3-6 /etc/pureftpd.passwd)" "ftpuser:1001:1001::/share/./" "account line"
show=$(pure-pw show ftpuser -f /etc/pureftpd.passwd)
grep -q '^Login *: ftpuser$' <<< "$show" || fail "pure-pw show: $show"
grep -q '^UID *: 1001 ' <<< "$show" || fail "pure-pw show: $show"
grep -q '^Directory *: /share/\./$' <<< "$show" || fail "pure-pw show: $show"

case_ "the FTP server takes the new password and no other"
/usr/sbin/pure-ftpd -l puredb:/etc/pureftpd.pdb -S 127.0.0.1,2121 -E -B -g /tmp/pure-ftpd.pid
for i in $(seq 50); do
  (exec 3<>/dev/tcp/127.0.0.1/2121) 2>/dev/null && break
  sleep 0.1
done
curl -s --max-time 20 -o /dev/null ftp://ftpuser:Zel-s3cret@127.0.0.1:2121/ ||
  fail "login with the new password refused"
if curl -s --max-time 3 -o /dev/null ftp://ftpuser:wrong@127.0.0.1:2121/; then
  fail "login with a wrong password accepted"
fi
kill "$(cat /tmp/pure-ftpd.pid)" 2>/dev/null || true

finish
