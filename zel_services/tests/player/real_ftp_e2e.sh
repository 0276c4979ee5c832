#!/bin/bash
# The FTP account with Debian's real pure-pw, checked by logging in to a real
# pure-ftpd that reads the database. Each password costs the tool a few seconds of
# hashing: keep this to one account creation and one change.
set -u
# shellcheck source=testsupport/zel_services_lib.sh
source "$(dirname "$0")/../../../testsupport/zel_services_lib.sh"

case_ "no password file: the account is created and gets the password from stdin"
expect_no_file "$c: no account yet" /etc/pureftpd.passwd /etc/pureftpd.pdb
printf 'Zel-s3cret\nZel-s3cret\n' | zs cmd=ftp_passwd opt=ftpuser
expect_file "$c: database" /etc/pureftpd.pdb
expect_no_file "$c: answer file removed" /tmp/input.script
expect_eq "$c: account line" "$(cut -d: -f1,3-6 /etc/pureftpd.passwd)" "ftpuser:1001:1001::/share/./"
show=$(pure-pw show ftpuser -f /etc/pureftpd.passwd)
shows() { grep -q "$1" <<< "$show"; }
check "$c: pure-pw shows the login" -- shows "^Login *: ftpuser$"
check "$c: pure-pw shows the UID" -- shows "^UID *: 1001 "
check "$c: pure-pw shows the home" -- shows "^Directory *: /share/\./$"

case_ "the FTP server takes the new password and no other"
/usr/sbin/pure-ftpd -l puredb:/etc/pureftpd.pdb -S 127.0.0.1,2121 -E -B -g /tmp/pure-ftpd.pid
listens() { (exec 3<>/dev/tcp/127.0.0.1/2121) 2>/dev/null; }
wait_for 5 -- listens || true
check "$c: login with the new password" \
  -- curl -s --max-time 20 -o /dev/null ftp://ftpuser:Zel-s3cret@127.0.0.1:2121/
check "$c: login with a wrong password refused" \
  -- not curl -s --max-time 3 -o /dev/null ftp://ftpuser:wrong@127.0.0.1:2121/
kill "$(cat /tmp/pure-ftpd.pid)" 2>/dev/null || true

finish
