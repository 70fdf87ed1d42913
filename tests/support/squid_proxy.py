"""squid as the shop's forward proxy, on 127.0.0.1: plain requests in
absolute form and CONNECT tunnels for TLS, for loopback clients only. It
resolves names from a hosts file of its own, so a name given there (such as
the update server's that only the proxy knows) reaches 127.0.0.1 through the
proxy and nowhere without it. It asks no DNS server off the machine.

By default it caches nothing, so that every request reaches the server the
test counts on. caching=True keeps answers in memory as a shop's proxy does
(what the server lets it keep, for as long as it lets it). login=(user,
password) makes it ask for that login (407, Basic) before it forwards
anything, logins=[(user, password), ...] for any of several (squid takes a
password as the client sends it, byte for byte, but never an empty one); its
access.log names each request's user and cache verdict.

    with SquidProxy(work + "/squid", {"atualizacao.invalid": "127.0.0.1"}) as squid:
        squid.port
"""
import os
import pwd
import subprocess

from server_process import ServerProcess

# The user squid takes on when started as root (it refuses to stay root).
ROOT_USER = "proxy"


class SquidProxy(ServerProcess):
    name = "squid"

    def __init__(self, folder, hosts, caching=False, login=None, logins=()):
        super().__init__(folder)
        self.hosts = dict(hosts)
        self.caching = caching
        self.logins = ([login] if login else []) + list(logins)

    @property
    def port(self):
        return self.ports[0]

    def path(self, name):
        return os.path.join(self.folder, name)

    def write_config(self, ports):
        if any(c.isspace() for c in self.folder):
            raise RuntimeError("squid's config cannot name a folder with blanks: " + self.folder)
        with open(self.path("hosts"), "w", encoding="utf-8") as f:
            f.write("127.0.0.1 localhost\n")
            for name, address in sorted(self.hosts.items()):
                f.write("%s %s\n" % (address, name))
        lines = [
            "http_port 127.0.0.1:%d" % ports[0],
            "visible_hostname tarnpro-teste",
            "pid_filename %s" % self.path("squid.pid"),
            "cache_log %s" % self.path("cache.log"),
            "access_log stdio:%s" % self.path("access.log"),
            "cache_store_log none",
            "logfile_rotate 0",
            "coredump_dir %s" % self.folder,
            "hosts_file %s" % self.path("hosts"),
            "dns_nameservers 127.0.0.1",
            "udp_outgoing_address 127.0.0.1",
            "digest_generation off",
            "pinger_enable off",
            "netdb_filename none",
            "max_filedescriptors 1024",
            "cache_mem 8 MB",
            "maximum_object_size_in_memory 4 MB",
            "cache %s all" % ("allow" if self.caching else "deny"),
            "shutdown_lifetime 0 seconds",
        ]
        if self.logins:
            with open(self.path("passwd"), "w", encoding="utf-8") as f:
                for user, password in self.logins:
                    # openssl reads the password up to the line's end.
                    digest = subprocess.run(["openssl", "passwd", "-apr1", "-stdin"],
                                            input=password + "\n", capture_output=True,
                                            text=True, check=True).stdout.strip()
                    f.write("%s:%s\n" % (user, digest))
            lines += [
                "auth_param basic program /usr/lib/squid/basic_ncsa_auth %s" % self.path("passwd"),
                "auth_param basic children 2",
                "auth_param basic realm tarnpro-teste",
                "acl login proxy_auth REQUIRED",
                "http_access allow localhost login",
            ]
        else:
            lines.append("http_access allow localhost")
        lines.append("http_access deny all")
        if os.geteuid() == 0:
            lines.append("cache_effective_user %s" % ROOT_USER)
        with open(self.path("squid.conf"), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        if os.geteuid() == 0:
            # Its logs are written after it has become that user.
            user = pwd.getpwnam(ROOT_USER)
            for name in [""] + os.listdir(self.folder):
                os.chown(self.path(name), user.pw_uid, user.pw_gid)

    def command(self):
        return ["squid", "-N", "-f", self.path("squid.conf")]

    def log_files(self):
        return [self.path("cache.log")]
