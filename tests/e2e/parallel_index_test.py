"""The GNU parallel recipe of docs/clusters.md over real ssh: a private sshd on a free port of
127.0.0.1 with its own host key and authorised key in a temporary folder, and a host
list of this machine (:), the loopback host over ssh and one dead host.

The dead host's chunks fail; the merge names exactly their pages; the second run with
the good hosts and --resume-failed redoes exactly those chunks; the result equals one
plain build, with primesieve's count of its primes."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
import cluster  # noqa: E402

ZEMTAR = os.environ["ZEMTAR"]
CHUNKS = 9
PAGES = 100  # a chunk: pages c00-c99


def start_sshd(folder, daemons):
    """An sshd that takes only our key, on 127.0.0.1; the ssh command that reaches it."""
    for name in ("host_key", "user_key"):
        cluster.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", os.path.join(folder, name)])
    authorized = os.path.join(folder, "authorized_keys")
    with open(os.path.join(folder, "user_key.pub")) as key, open(authorized, "w") as out:
        out.write(key.read())
    port = cluster.free_port()
    config = os.path.join(folder, "sshd_config")
    with open(config, "w") as f:
        f.write("\n".join([
            "Port %d" % port,
            "ListenAddress 127.0.0.1",
            "HostKey %s/host_key" % folder,
            "AuthorizedKeysFile %s" % authorized,
            "PidFile %s/sshd.pid" % folder,
            "UsePAM no",
            "StrictModes no",
            "PasswordAuthentication no",
            "KbdInteractiveAuthentication no",
            "PermitRootLogin prohibit-password",
            "Subsystem sftp internal-sftp",
            "",
        ]))
    if os.geteuid() == 0:
        os.makedirs("/run/sshd", exist_ok=True)  # sshd's privilege separation folder, made at boot on a server
    sshd = daemons.start(["/usr/sbin/sshd", "-D", "-e", "-f", config], os.path.join(folder, "sshd.log"))
    ssh = ("ssh -p %d -i %s/user_key -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=no "
           "-o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -o ConnectTimeout=5" % (port, folder))

    def answers():
        if sshd.poll() is not None:
            raise AssertionError("sshd ended: " + open(os.path.join(folder, "sshd.log")).read())
        return subprocess.run(ssh.split() + ["127.0.0.1", "true"], capture_output=True).returncode == 0

    cluster.wait_for("sshd to take our key", answers, seconds=30, step=0.2)
    return ssh


def failed_chunks(joblog):
    """The chunks whose last run in the job log failed."""
    last = {}
    with open(joblog) as f:
        next(f)
        for line in f:
            fields = line.rstrip("\n").split("\t")
            last[fields[8].split()[-1]] = int(fields[6])  # the command's last word: the chunk
    return sorted(int(c) for c, status in last.items() if status != 0)


def main():
    cluster.skip_unless("parallel", "/usr/sbin/sshd", "ssh", "ssh-keygen", "rsync", "primesieve")
    folder = tempfile.mkdtemp(prefix="zemtar-parallel-")
    work = os.path.join(folder, "work")
    os.makedirs(work)
    env = dict(os.environ, PATH=os.path.dirname(ZEMTAR) + os.pathsep + os.environ["PATH"])
    with cluster.Daemons() as daemons:
        ssh = start_sshd(folder, daemons)

        # The hosts work in the home folder, where other runs of this test may work at the
        # same time: the parts' names are this run's own.
        part = "part-%s-{}.sqlite" % os.path.basename(folder)

        def recipe(hosts):
            # docs/clusters.md's recipe; --ssh reaches the private sshd, --env PATH brings zemtar's
            # folder to the hosts, and a chunk is named by its command's last word.
            argv = ["parallel", "--will-cite", "--ssh", ssh, "--env", "PATH", "-S", hosts, "-j", "1",
                    "--joblog", "parts.log", "--resume-failed", "--return", part,
                    "--cleanup", "zemtar index build {}00-{}99 --db %s -q # chunk {}" % part,
                    ":::", *[str(c) for c in range(CHUNKS)]]
            return subprocess.run(argv, cwd=work, env=env, capture_output=True, text=True, timeout=300)

        def merge(out):
            parts = sorted(p for p in os.listdir(work) if p.startswith("part") and p.endswith(".sqlite"))
            return subprocess.run([ZEMTAR, "index", "merge", out, *parts, "--pages", "0-%d99" % (CHUNKS - 1)],
                                  cwd=work, capture_output=True, text=True)

        first = recipe(":,127.0.0.1,127.0.0.2")
        lost = failed_chunks(os.path.join(work, "parts.log"))
        assert lost, "no chunk went to the dead host:\n" + first.stderr
        assert first.returncode == len(lost), first.stderr
        merged = merge("first.sqlite")
        assert merged.returncode == 1, merged.stderr
        named = merged.stderr.strip().rsplit(": ", 1)[1]
        assert named == cluster.ranges_text([p for c in lost for p in range(c * PAGES, (c + 1) * PAGES)]), (named, lost)

        with open(os.path.join(work, "parts.log")) as f:
            hosts = {line.split("\t")[1] for line in list(f)[1:] if line.split("\t")[6] == "0"}
        assert "127.0.0.1" in hosts, "no chunk was built over ssh: " + str(hosts)

        second = recipe(":,127.0.0.1")
        assert second.returncode == 0, second.stderr
        with open(os.path.join(work, "parts.log")) as f:
            runs = len(f.readlines()) - 1
        assert runs == CHUNKS + len(lost), "the second run redid %d chunks, not the %d lost" % (runs - CHUNKS, len(lost))
        done = merge("atlas.sqlite")
        assert done.returncode == 0, done.stderr
        cluster.run([ZEMTAR, "index", "build", "0-%d99" % (CHUNKS - 1), "--db", "plain.sqlite", "-q"], cwd=work)
        whole = cluster.rows(os.path.join(work, "atlas.sqlite"))
        assert whole == cluster.rows(os.path.join(work, "plain.sqlite"))
        primes, _ = cluster.primesieve_counts(0, CHUNKS * PAGES - 1)
        assert sum(r[1] for r in whole) == primes
    print("ok: %d chunks, %d lost on the dead host and redone" % (CHUNKS, len(lost)))


if __name__ == "__main__":
    main()
