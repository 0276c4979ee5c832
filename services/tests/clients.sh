# shellcheck shell=sh
# Real clients of the player's servers, one function per service group, each true when
# the server answers (and printing what it answered), false when it does not. Used by
# the served tests, ./zel demo and ./zel bench services. Set before sourcing:
#   zel_src   the source folder (for netprobe.py)
#   ADDR      the player's address on its network (--net), default 10.9.0.2
# Only ADDR and 127.0.0.1 are ever asked.
ADDR=${ADDR:-10.9.0.2}

# The media server's SSDP answer: the address of its description.
client_upnp() { python3 "${zel_src:?}/services/tests/netprobe.py" ssdp "$ADDR" 2; }
# The mDNS responder: the player's name resolves to its address.
client_hlink() {
    _a=$(python3 "$zel_src/services/tests/netprobe.py" mdns "$ADDR" "$(hostname).local" 4) &&
        [ "$_a" = "$ADDR" ] && echo "$(hostname).local is $_a"
}
# FTP: the server's greeting (a login costs seconds of CPU: see the FTP tests).
client_ftp() { python3 "$zel_src/services/tests/netprobe.py" banner "$ADDR" 21 | grep '^220'; }
# Samba: an anonymous listing of the shares.
client_smb() { smbclient -L "$ADDR" -N -g 2>/dev/null | grep '^Disk|'; }
# NFS: the listing of /share.
client_nfs() { nfs-ls "nfs://$ADDR/share" 2>/dev/null; }
# BitTorrent: Transmission's RPC session, after the session id it hands out first.
client_btpd() {
    _id=$(curl -s -m 3 -D - -o /dev/null http://127.0.0.1:9091/transmission/rpc |
        sed -n 's/^X-Transmission-Session-Id: *\([^[:space:]]*\).*/\1/p') && [ -n "$_id" ] &&
        curl -s -m 3 -H "X-Transmission-Session-Id: $_id" -d '{"method":"session-get","arguments":{"fields":["version"]}}' \
            http://127.0.0.1:9091/transmission/rpc | grep '"result":"success"'
}
# Usenet: nzbget's JSON-RPC version, with the example configuration's account.
client_nzb() {
    curl -s -m 3 -d '{"method":"version"}' http://nzbget:tegbzn6789@127.0.0.1:6789/jsonrpc |
        tr -d '\n' | grep '"result" *: *"'
}
# The eighth service has no server to ask.
client_vantle() { return 0; }

# The groups that have a client of a real server here: Samba, FTP and NFS only when
# their scripts are among the real ones (services/smb.sh, ...).
served_groups() {
    _g="upnp hlink btpdserv nzb"
    [ -e "$zel_src/services/ftpserver.sh" ] && _g="$_g ftpserv"
    [ -e "$zel_src/services/smb.sh" ] && _g="$_g smbserv"
    [ -e "$zel_src/services/nfsserver.sh" ] && _g="$_g nfsserv"
    echo "$_g"
}
# client KEY: the client of the service whose setting is KEY.
client() {
    case $1 in
        upnp) client_upnp ;;
        hlink) client_hlink ;;
        ftpserv) client_ftp ;;
        smbserv) client_smb ;;
        nfsserv) client_nfs ;;
        btpdserv) client_btpd ;;
        nzb) client_nzb ;;
        vantle) client_vantle ;;
        *) return 2 ;;
    esac
}
