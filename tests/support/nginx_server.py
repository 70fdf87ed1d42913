"""nginx serving update-server folders as a publisher would: each folder
(holding downloads/, as tarnpro-publish writes it) on a port of its own on
127.0.0.1, under the publisher's rules of docs/nginx/tarnpro-downloads.conf.
A rate limits what each connection sends, so that the download window stays
on screen long enough to be seen (roughly: nginx sends a first part at once);
http_directives go into the http block, as in a publisher's nginx.conf.
rules=None serves the folder without the publisher's rules, as a plain
server would; server_directives stand in their place (say "expires 1h;" for a
server or CDN that lets caches keep every file for an hour).

    with NginxServer(work + "/nginx", [root, other_root], rate=16 * 1024) as nginx:
        nginx.addresses[0]   # "127.0.0.1:PORT", the SERVIDOR setting for root
"""
import os
import pwd

from server_process import ServerProcess

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PUBLISHER_RULES = os.path.join(ROOT, "docs", "nginx", "tarnpro-downloads.conf")


def quoted(path):
    return '"%s"' % path.replace("\\", "\\\\").replace('"', '\\"')


class NginxServer(ServerProcess):
    name = "nginx"

    def __init__(self, folder, roots, rate=0, http_directives="", rules=PUBLISHER_RULES,
                 server_directives=""):
        super().__init__(folder)
        self.roots = [os.path.abspath(root) for root in roots]
        self.rate = rate
        self.http_directives = http_directives
        self.rules = rules
        self.server_directives = server_directives
        self.port_count = len(self.roots)

    @property
    def addresses(self):
        return ["127.0.0.1:%d" % port for port in self.ports]

    def path(self, name):
        return os.path.join(self.folder, name)

    def write_config(self, ports):
        # The master runs as whoever runs the test; as root it would hand the
        # workers to another user, who may not read the build folder.
        user = ""
        if os.geteuid() == 0:
            user = "user %s;\n" % pwd.getpwuid(0).pw_name
        rules = "include %s;" % quoted(self.rules) if self.rules else ""
        servers = "".join(
            "    server {\n"
            "        listen 127.0.0.1:%d;\n"
            "        root %s;\n"
            "        limit_rate %d;\n"
            "        %s\n"
            "        %s\n"
            "    }\n" % (port, quoted(root), self.rate, rules, self.server_directives)
            for port, root in zip(ports, self.roots))
        temps = "".join("    %s_temp_path %s;\n" % (kind, quoted(self.path("temp-" + kind)))
                        for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        with open(self.path("nginx.conf"), "w", encoding="utf-8") as f:
            f.write(
                "%sworker_processes 1;\n"
                "daemon off;\n"
                "pid %s;\n"
                "error_log %s info;\n"
                "events { worker_connections 64; }\n"
                "http {\n"
                "    access_log %s;\n"
                "%s"
                "    types { text/plain txt minisig; application/zip zip; }\n"
                "    default_type application/octet-stream;\n"
                "    %s\n"
                "%s"
                "}\n" % (user, quoted(self.path("nginx.pid")), quoted(self.path("error.log")),
                         quoted(self.path("access.log")), temps, self.http_directives, servers))

    def command(self):
        # -e: the error log before the config is read (else /var/log/nginx).
        return ["nginx", "-p", self.folder + "/", "-c", self.path("nginx.conf"),
                "-e", self.path("error.log")]

    def log_files(self):
        return [self.path("error.log")]
