# A throwaway PostgreSQL cluster for tests and benchmarks, sourced by scripts/test and
# scripts/bench-backend. It listens on a Unix socket in a private folder only (no TCP port to
# clash with anybody's), trusts its own socket, and is removed on exit, also after a failure.
#   scratch_postgres_start   sets SCRATCH_POSTGRES_URL (a postgresql:// URL for libpq)
#   scratch_postgres_stop    stops it and removes its folder (also run on exit)

scratch_postgres_start() {
    local bin
    bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
    if [[ -z $bin ]]; then
        echo "scratch-postgres: no PostgreSQL server found; install Debian's postgresql" >&2
        return 1
    fi
    SCRATCH_POSTGRES_DIR=$(mktemp -d /tmp/throng-postgres.XXXXXX)
    mkdir "$SCRATCH_POSTGRES_DIR/socket"
    local as=()
    if [[ $(id -u) -eq 0 ]]; then
        # The server refuses to run as root: its files belong to the postgres user.
        chown -R postgres: "$SCRATCH_POSTGRES_DIR"
        as=(runuser -u postgres --)
    fi
    trap scratch_postgres_stop EXIT
    SCRATCH_POSTGRES_AS=("${as[@]}")
    SCRATCH_POSTGRES_BIN=$bin
    "${as[@]}" "$bin/initdb" -D "$SCRATCH_POSTGRES_DIR/data" -U throng --auth=trust -E UTF8 \
        --no-locale --no-sync >"$SCRATCH_POSTGRES_DIR/initdb.log" 2>&1 ||
        { cat "$SCRATCH_POSTGRES_DIR/initdb.log" >&2; return 1; }
    "${as[@]}" "$bin/pg_ctl" -D "$SCRATCH_POSTGRES_DIR/data" -l "$SCRATCH_POSTGRES_DIR/server.log" -w \
        -o "-c listen_addresses='' -k $SCRATCH_POSTGRES_DIR/socket -c max_connections=300" \
        start >/dev/null ||
        { cat "$SCRATCH_POSTGRES_DIR/server.log" >&2; return 1; }
    SCRATCH_POSTGRES_URL="postgresql:///postgres?host=$SCRATCH_POSTGRES_DIR/socket&user=throng"
    export SCRATCH_POSTGRES_URL
}

scratch_postgres_stop() {
    [[ -n ${SCRATCH_POSTGRES_DIR:-} && -d $SCRATCH_POSTGRES_DIR ]] || return 0
    "${SCRATCH_POSTGRES_AS[@]}" "$SCRATCH_POSTGRES_BIN/pg_ctl" -D "$SCRATCH_POSTGRES_DIR/data" \
        -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$SCRATCH_POSTGRES_DIR"
    SCRATCH_POSTGRES_DIR=
}
