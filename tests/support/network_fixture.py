#!/usr/bin/env python3
"""Runs a test program inside a small network of real servers on loopback.

Makes a test certificate authority and server certificates with openssl, then
starts:
  - in this process, TLS fronts that forward to the test program's own HTTP
    server, one for each certificate: good, expired, issued for another name,
    issued by an authority nobody trusts;
  - squid as the shop's forward proxy (tests/support/squid_proxy.py), which
    alone knows the name of the update server, PROXY_ONLY_NAME, and sends it
    to 127.0.0.1; TLS goes through it in CONNECT tunnels;
  - two more squids, which alone know PROXY_ONLY_NAME too: one that caches
    what the server lets it keep, one that asks for a login (Basic,
    PROXY_USER and a password made for the run, or one of the logins of
    LOGIN_CASES);
  - nginx serving a folder that the program fills (as tarnpro-publish does)
    without the publisher's rules, letting caches keep every file for an
    hour, as a plain server or a CDN edge may.
It then runs the command with these in its environment:
  TARNPRO_TEST_BACKEND_PORT  where the program must run its HTTP server
  TARNPRO_TEST_TLS_GOOD, _EXPIRED, _WRONG_NAME, _UNTRUSTED  ports of the fronts
  TARNPRO_TEST_PROXY_PORT    port of the forward proxy
  TARNPRO_TEST_CACHING_PROXY_PORT  port of the caching one
  TARNPRO_TEST_LOGIN_PROXY_PORT, _PROXY_USER, _PROXY_PASSWORD  the one that
                             asks for a login, and the login it takes
  TARNPRO_TEST_PROXY_LOGINS  the other logins it takes, "user:HEX" joined
                             by "," (HEX: the password's UTF-8 bytes)
  TARNPRO_TEST_NGINX_PORT, _NGINX_ROOT, _NGINX_LOG  nginx, the folder it
                             serves (holding downloads/) and its access log
  TARNPRO_TEST_CA            the trusted authority (PEM); a Z:\\ path with
                             --windows, since the program runs under Wine
                             (so are the folder and the log)
and ends with the command's exit status, after stopping squid. The
certificates and squid's config, pid and logs stay in WORK.

    network_fixture.py --work WORK [--windows] -- command [args...]
"""
import argparse
import asyncio
import contextlib
import os
import secrets
import shutil
import ssl
import subprocess
import sys
import threading

from nginx_server import NginxServer
from server_process import free_port, stop_on_termination
from squid_proxy import SquidProxy

PROXY_ONLY_NAME = "atualizacao.invalid"
PROXY_USER = "caixa1"
# Passwords with the characters that a proxy address would otherwise give a
# meaning (the run's token follows each): a "%41" that must not turn into "A".
LOGIN_CASES = [
    ("caixa-arroba", "Sen@ha@"),
    ("caixa-cerquilha", "Sen#ha"),
    ("caixa-porcento", "%41"),
    ("caixa-dois-pontos", "Sen:ha:"),
    ("caixa-espaco", "Sen ha"),
]


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def make_authority(folder, name):
    # A fresh name for each run: Wine's root store keeps earlier test CAs.
    subject = "/CN=TarnPro Teste %s %s" % (name, secrets.token_hex(6))
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", name + ".key", "-out", name + ".pem", "-days", "30",
            "-subj", subject, "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    for sub in ("db-" + name,):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
    db = os.path.join(folder, "db-" + name)
    open(os.path.join(db, "index.txt"), "w").close()
    with open(os.path.join(db, "serial"), "w") as serial:
        serial.write(secrets.token_hex(8) + "\n")
    with open(os.path.join(folder, name + ".cnf"), "w") as config:
        config.write(
            "[ca]\ndefault_ca = test\n"
            "[test]\ndir = %s\ndatabase = $dir/index.txt\nserial = $dir/serial\n"
            "new_certs_dir = $dir\ncertificate = %s\nprivate_key = %s\n"
            "default_md = sha256\npolicy = any\ncopy_extensions = copy\nunique_subject = no\n"
            "[any]\ncommonName = supplied\n" % (db, os.path.join(folder, name + ".pem"),
                                                os.path.join(folder, name + ".key")))


def make_server_certificate(folder, authority, name, hosts, start, end):
    alt = ",".join(("IP:" if h[0].isdigit() else "DNS:") + h for h in hosts)
    openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + hosts[0],
            "-addext", "subjectAltName=" + alt, "-addext", "extendedKeyUsage=serverAuth",
            cwd=folder)
    openssl("ca", "-batch", "-config", authority + ".cnf", "-in", name + ".csr", "-out",
            name + ".pem", "-startdate", start, "-enddate", end, "-notext", cwd=folder)


def make_certificates(folder):
    make_authority(folder, "ca")
    make_authority(folder, "other-ca")
    valid = ("20250101000000Z", "20350101000000Z")
    names = ["localhost", "127.0.0.1", PROXY_ONLY_NAME]
    make_server_certificate(folder, "ca", "good", names, *valid)
    make_server_certificate(folder, "ca", "expired", names, "20200101000000Z", "20200201000000Z")
    make_server_certificate(folder, "ca", "wrong-name", ["outro.exemplo"], *valid)
    make_server_certificate(folder, "other-ca", "untrusted", names, *valid)


async def pipe(reader, writer):
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            writer.write(data)
            await writer.drain()
    except (ConnectionError, OSError, ssl.SSLError):
        pass
    finally:
        try:
            writer.close()
        except (ConnectionError, OSError, RuntimeError):
            pass


async def join(client_reader, client_writer, server_reader, server_writer):
    await asyncio.gather(pipe(client_reader, server_writer), pipe(server_reader, client_writer))


def tls_front(backend_port):
    async def handle(reader, writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", backend_port)
        except OSError:
            writer.close()
            return
        await join(reader, writer, server_reader, server_writer)
    return handle


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    command = options.command[1:] if options.command[:1] == ["--"] else options.command
    stop_on_termination()

    folder = os.path.abspath(os.path.join(options.work, "certificates"))
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    make_certificates(folder)
    backend_port = free_port()
    def program_path(path):
        return "Z:" + path.replace("/", "\\") if options.windows else path

    update_root = os.path.abspath(os.path.join(options.work, "update-root"))
    shutil.rmtree(update_root, ignore_errors=True)
    os.makedirs(os.path.join(update_root, "downloads"))
    # With characters that the login's text must carry as they are.
    proxy_password = "Sen:ha=%s!" % secrets.token_hex(6)
    # The servers first: they are forked before this process has other threads.
    with contextlib.ExitStack() as servers:
        squid = servers.enter_context(
            SquidProxy(os.path.join(options.work, "squid"), {PROXY_ONLY_NAME: "127.0.0.1"}))
        caching = servers.enter_context(
            SquidProxy(os.path.join(options.work, "squid-caching"), {PROXY_ONLY_NAME: "127.0.0.1"},
                       caching=True))
        token = secrets.token_hex(4)
        logins = [(user, password + token) for user, password in LOGIN_CASES]
        login = servers.enter_context(
            SquidProxy(os.path.join(options.work, "squid-login"), {PROXY_ONLY_NAME: "127.0.0.1"},
                       login=(PROXY_USER, proxy_password), logins=logins))
        nginx = servers.enter_context(
            NginxServer(os.path.join(options.work, "nginx"), [update_root], rules=None,
                        server_directives="expires 1h;"))
        loop = asyncio.new_event_loop()
        ports = {}

        async def start():
            for name in ("good", "expired", "wrong-name", "untrusted"):
                context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
                context.load_cert_chain(os.path.join(folder, name + ".pem"),
                                        os.path.join(folder, name + ".key"))
                server = await asyncio.start_server(tls_front(backend_port), "127.0.0.1", 0,
                                                    ssl=context)
                ports[name] = server.sockets[0].getsockname()[1]

        loop.run_until_complete(start())
        threading.Thread(target=loop.run_forever, daemon=True).start()

        env = dict(os.environ)
        env.update({
            "TARNPRO_TEST_BACKEND_PORT": str(backend_port),
            "TARNPRO_TEST_TLS_GOOD": str(ports["good"]),
            "TARNPRO_TEST_TLS_EXPIRED": str(ports["expired"]),
            "TARNPRO_TEST_TLS_WRONG_NAME": str(ports["wrong-name"]),
            "TARNPRO_TEST_TLS_UNTRUSTED": str(ports["untrusted"]),
            "TARNPRO_TEST_PROXY_PORT": str(squid.port),
            "TARNPRO_TEST_CACHING_PROXY_PORT": str(caching.port),
            "TARNPRO_TEST_LOGIN_PROXY_PORT": str(login.port),
            "TARNPRO_TEST_PROXY_USER": PROXY_USER,
            "TARNPRO_TEST_PROXY_PASSWORD": proxy_password,
            "TARNPRO_TEST_PROXY_LOGINS": ",".join(
                "%s:%s" % (user, password.encode().hex()) for user, password in logins),
            "TARNPRO_TEST_NGINX_PORT": str(nginx.ports[0]),
            "TARNPRO_TEST_NGINX_ROOT": program_path(update_root),
            "TARNPRO_TEST_NGINX_LOG": program_path(nginx.path("access.log")),
            "TARNPRO_TEST_CA": program_path(os.path.join(folder, "ca.pem")),
        })
        return subprocess.call(command, env=env)


if __name__ == "__main__":
    sys.exit(main())
