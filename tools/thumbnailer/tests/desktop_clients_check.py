#!/usr/bin/python3
"""Makes drawing thumbnails with a real freedesktop client, as a file manager asks it to: the
thumbnailer and its MIME package installed into a scratch prefix, a throwaway home and cache,
and then one of

  tumbler   tumbler's tumblerd on a private session bus, asked over D-Bus with
            org.freedesktop.thumbnails.Thumbnailer1.Queue (Thunar's way); Ready or Error
  gnome     GNOME's GnomeDesktop.DesktopThumbnailFactory, which runs the thumbnailer in its
            bubblewrap sandbox (GNOME Files' way)
  mate      MATE's MateDesktop.DesktopThumbnailFactory (Caja's way)
  cinnamon  Cinnamon's CinnamonDesktop.DesktopThumbnailFactory (Nemo's way)

Each must leave in the cache folder the thumbnail of each drawing with a preview, with the
Thumb::URI and Thumb::MTime that the freedesktop Thumbnail Managing Standard asks for and the
preview's picture, and record the drawing without one as failed: a failure entry in the
factories' fail folder, the Error signal from tumbler. Run with Debian's own python3, for
which python3-gi is built.

  desktop_clients_check.py CLIENT BUILD_DIR MAKE_SAMPLES WORK_DIR
"""

import hashlib
import json
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import urllib.parse

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import file_manager_check  # noqa: E402  (the samples' expected pictures)
from file_manager_check import check_render  # noqa: E402

MIME_TYPE = "application/x-kel-drawing"
TUMBLERD = "/usr/lib/x86_64-linux-gnu/tumbler-1/tumblerd"
# What each factory is in GObject introspection, and the folder below thumbnails/fail where it
# records a file it could not make a thumbnail of (Cinnamon's keeps GNOME's name).
FACTORIES = {
    "gnome": ("GnomeDesktop", "3.0", "gnome-thumbnail-factory"),
    "mate": ("MateDesktop", "2.0", "mate-thumbnail-factory"),
    "cinnamon": ("CinnamonDesktop", "3.0", "gnome-thumbnail-factory"),
}
CLIENT_TIMEOUT = 120

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, file=sys.stderr)


def png_text(path):
    """The tEXt chunks of a PNG file, as a dict."""
    data = path.read_bytes()
    texts, at = {}, 8
    while at + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"tEXt":
            key, _, value = data[at + 8:at + 8 + size].partition(b"\0")
            texts[key.decode("latin-1")] = value.decode("latin-1")
        at += 12 + size
    return texts


def cache_name(uri):
    """The file name the Thumbnail Managing Standard gives a URI's entry: MD5 of the URI, .png."""
    return hashlib.md5(uri.encode()).hexdigest() + ".png"


def check_entry(label, path, uri, mtime, picture):
    """An entry of the cache as the Thumbnail Managing Standard asks: the URI and modification
    time of the original, and (for a thumbnail) the preview's picture at its own size."""
    if not path.is_file():
        fail("%s: no %s" % (label, path))
        return
    texts = png_text(path)
    if texts.get("Thumb::URI") != uri:
        fail("%s: Thumb::URI is %r, wanted %r" % (label, texts.get("Thumb::URI"), uri))
    # Seconds, as stat gives them; tumbler adds a fraction after a point.
    seconds, _, fraction = texts.get("Thumb::MTime", "").partition(".")
    if seconds != str(mtime) or not (fraction == "" or fraction.isdigit()):
        fail("%s: Thumb::MTime is %r, wanted %d" % (label, texts.get("Thumb::MTime"), mtime))
    if picture is None:
        return
    width, height, rows = check_render.read_png(path)
    if (width, height) != picture["preview"]:
        fail("%s: %dx%d, wanted the preview's %dx%d"
             % ((label, width, height) + picture["preview"]))
        return
    for (x, y), colour in picture["pixels"].items():
        if any(abs(a - b) > 1 for a, b in zip(rows[y][x], colour)):
            fail("%s: pixel (%d, %d) is %r, wanted %r" % (label, x, y, rows[y][x], colour))


# --- The clients, each run in a process of its own whose environment is the desktop's. --------


def drawing_facts(Gio, path):
    """The URI, MIME type and modification time a file manager finds for `path` through GIO."""
    file = Gio.File.new_for_path(str(path))
    info = file.query_info("standard::content-type,time::modified", Gio.FileQueryInfoFlags.NONE)
    return file.get_uri(), info.get_content_type(), info.get_attribute_uint64("time::modified")


def run_factory(client, paths):
    """What a file manager built on the factory does for each file: asks whether it can be
    thumbnailed, generates the thumbnail and saves it to the cache, or records the failure."""
    namespace, version, _ = FACTORIES[client]
    import gi
    gi.require_version("Gio", "2.0")
    gi.require_version(namespace, version)
    from gi.repository import Gio, GLib
    module = getattr(__import__("gi.repository", fromlist=[namespace]), namespace)
    factory = module.DesktopThumbnailFactory.new(module.DesktopThumbnailSize.NORMAL)
    results = []
    for path in paths:
        uri, mime, mtime = drawing_facts(Gio, path)
        result = {"path": str(path), "uri": uri, "mime": mime, "mtime": mtime,
                  "can_thumbnail": factory.can_thumbnail(uri, mime, mtime)}
        try:
            picture = factory.generate_thumbnail(uri, mime)
        except GLib.Error as error:
            picture, result["error"] = None, error.message
        if picture is not None:
            factory.save_thumbnail(picture, uri, mtime)
        else:
            factory.create_failed_thumbnail(uri, mtime)
        result["generated"] = picture is not None
        results.append(result)
    return results


def run_tumbler(paths, log_path):
    """Thunar's way: tumblerd on this process's session bus, one Queue call for all the files,
    and the Ready, Error and Finished signals it sends back to the caller's connection."""
    import gi
    gi.require_version("Gio", "2.0")
    from gi.repository import Gio, GLib
    name = "org.freedesktop.thumbnails.Thumbnailer1"
    object_path = "/org/freedesktop/thumbnails/Thumbnailer1"
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    loop = GLib.MainLoop()
    timed_out = []

    def time_out():
        timed_out.append(True)
        loop.quit()
        return False

    log = open(log_path, "w")
    daemon = subprocess.Popen([TUMBLERD], stdout=log, stderr=subprocess.STDOUT,
                              env=dict(os.environ, G_MESSAGES_DEBUG="all"))
    try:
        watch = Gio.bus_watch_name_on_connection(bus, name, Gio.BusNameWatcherFlags.NONE,
                                                 lambda *_: loop.quit(), None)
        timer = GLib.timeout_add_seconds(30, time_out)
        loop.run()
        Gio.bus_unwatch_name(watch)
        if timed_out:
            return {"error": "tumblerd did not take its bus name within 30 s"}
        GLib.source_remove(timer)
        signals = {"Ready": [], "Error": [], "Finished": 0}

        def on_signal(_connection, _sender, _path, _interface, signal, parameters):
            values = parameters.unpack()
            if signal == "Ready":
                signals["Ready"] += values[1]
            elif signal == "Error":
                signals["Error"] += [[uri, values[2], values[3]] for uri in values[1]]
            elif signal == "Finished":
                signals["Finished"] += 1
                loop.quit()

        bus.signal_subscribe(None, name, None, object_path, None, Gio.DBusSignalFlags.NONE,
                             on_signal)
        facts = [drawing_facts(Gio, path) for path in paths]
        bus.call_sync(name, object_path, name, "Queue",
                      GLib.Variant("(asasssu)", ([f[0] for f in facts], [f[1] for f in facts],
                                                 "normal", "default", 0)),
                      GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 10000)
        GLib.timeout_add_seconds(60, time_out)
        loop.run()
        if timed_out:
            signals["error"] = "no Finished signal within 60 s"
        signals["drawings"] = [{"path": str(path), "uri": uri, "mime": mime, "mtime": mtime}
                               for path, (uri, mime, mtime) in zip(paths, facts)]
        return signals
    finally:
        daemon.terminate()
        daemon.wait(timeout=30)
        log.close()


def client_main(client, paths_file, output):
    paths = json.loads(pathlib.Path(paths_file).read_text())
    if client == "tumbler":
        result = run_tumbler(paths, pathlib.Path(output).with_suffix(".tumblerd.log"))
    else:
        if os.environ.get("TESSARY_BIND_USR_LOCAL"):
            # This process has a mount namespace of its own: the staged prefix becomes
            # /usr/local, the folder the sandbox shows, for this process and its children only.
            subprocess.run(["mount", "--bind", os.environ["TESSARY_BIND_USR_LOCAL"],
                            "/usr/local"], check=True)
        result = run_factory(client, paths)
    pathlib.Path(output).write_text(json.dumps(result))
    return 0


# --- The test: stage, run the client, read back the cache. -----------------------------------


SANDBOX_PROBE = ["bwrap", "--ro-bind", "/usr", "/usr", "--symlink", "usr/lib", "/lib",
                 "--symlink", "usr/lib64", "/lib64", "--symlink", "usr/bin", "/bin", "--proc",
                 "/proc", "--dev", "/dev", "--unshare-all", "--die-with-parent", "/usr/bin/true"]

# Runs "$@" as root in a mount namespace of its own, chrooted into a bind mount of this system's
# root, with user namespaces reported off. Where this test itself runs chrooted (a build root, a
# container made with chroot), the kernel refuses it a user namespace and its root is no mount
# point, both of which bubblewrap needs; so bubblewrap, which as root does without a user
# namespace where the system has none, gets a root that is a mount point and is told there is
# none. Nothing mounted here reaches the machine: /dev, the one mount point to be found on a
# machine and in a chroot alike, is made private first, and the bind mount is private too.
OWN_ROOT = r"""
mount --make-rprivate /dev
mount -t tmpfs tmpfs /dev/shm
mkdir /dev/shm/root
mount --rbind / /dev/shm/root
mount --make-rprivate /dev/shm/root
root=/dev/shm/root
mount -t proc proc "$root/proc"
echo 0 > /dev/shm/no-user-namespaces
mount --bind /dev/shm/no-user-namespaces "$root/proc/sys/user/max_user_namespaces"
mount --bind /dev "$root/dev"
mount -t tmpfs tmpfs "$root/dev/shm"
exec /usr/sbin/chroot "$root" "$@"
"""
OWN_ROOT_COMMAND = ["unshare", "--mount", "--propagation", "unchanged", "sh", "-euc", OWN_ROOT,
                    "own-root"]


def sandbox_starts(prefix=()):
    """Whether bubblewrap can start a sandbox like the one GNOME's factory builds (its own user,
    PID, network and mount namespaces, or all but the user namespace where the system has none),
    run behind `prefix`; the reason when it cannot."""
    result = subprocess.run(list(prefix) + SANDBOX_PROBE, capture_output=True, text=True)
    return result.returncode == 0, result.stderr.strip()


def main():
    client = sys.argv[1]
    build_dir, make_samples, work_dir = map(pathlib.Path, sys.argv[2:5])
    if client not in FACTORIES and client != "tumbler":
        print("unknown client " + client, file=sys.stderr)
        return 2
    shutil.rmtree(work_dir, ignore_errors=True)
    work_dir.mkdir(parents=True)
    prefix = work_dir / "prefix"
    subprocess.run(["cmake", "--install", str(build_dir), "--prefix", str(prefix)], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["update-mime-database", str(prefix / "share" / "mime")], check=True,
                   capture_output=True)

    samples = work_dir / "samples"
    subprocess.run([str(make_samples), str(samples)], check=True, stdout=subprocess.DEVNULL)
    # A name that its URI must escape, and a drawing without a preview.
    spaced = samples / "plan d'étage #2.kel"
    shutil.copy(samples / "office-plan.kel", spaced)
    with_preview = {samples / "office-plan.kel": file_manager_check.OFFICE,
                    spaced: file_manager_check.OFFICE}
    without_preview = samples / "cyrillic-1251.kel"
    if without_preview.name in file_manager_check.WITH_PREVIEW:
        fail("make-samples' %s has a preview" % without_preview.name)
    paths = list(with_preview) + [without_preview]
    paths_file = work_dir / "paths.json"
    paths_file.write_text(json.dumps([str(p) for p in paths]))

    home = work_dir / "home"
    cache = home / ".cache"
    # A home has its cache folder already; Cinnamon's factory makes only the folders below it.
    cache.mkdir(parents=True)
    environment = dict(
        os.environ, HOME=str(home), XDG_CACHE_HOME=str(cache),
        XDG_CONFIG_HOME=str(home / ".config"), XDG_DATA_HOME=str(home / ".local" / "share"),
        XDG_DATA_DIRS=str(prefix / "share") + os.pathsep + "/usr/share",
        PATH=str(prefix / "bin") + os.pathsep + "/usr/bin:/bin",
        # The factories read their settings (which thumbnailers are disabled) from GSettings.
        GSETTINGS_BACKEND="memory")
    output = work_dir / "client.json"
    command = [sys.executable, str(pathlib.Path(__file__).resolve()), "--client", client,
               str(paths_file), str(output)]
    if client == "tumbler":
        command = ["dbus-run-session", "--"] + command
    elif client == "gnome":
        started, reason = sandbox_starts()
        # The sandbox shows the thumbnailer /usr alone (and /usr/local in it): the prefix is
        # installed where GNOME can reach it, as /usr/local, in a mount namespace of this
        # test's own, so the machine's /usr/local is never written.
        bind = ["unshare", "--mount", "--propagation", "private"]
        if not started and os.geteuid() == 0:
            own_root_started, own_root_reason = sandbox_starts(OWN_ROOT_COMMAND)
            if own_root_started:
                print("note: bubblewrap cannot make a user namespace here (%s); GNOME's factory "
                      "runs as root in a root of its own, with the sandbox's other namespaces"
                      % reason, file=sys.stderr)
                started, bind = True, OWN_ROOT_COMMAND
            else:
                reason += "; in a root of its own: " + own_root_reason
        if not started:
            fail("bubblewrap cannot start a sandbox on this machine, so GNOME's factory cannot "
                 "run any thumbnailer here: " + reason)
            return 1
        tried = subprocess.run(bind + ["mount", "--bind", str(prefix), "/usr/local"],
                               capture_output=True, text=True)
        if tried.returncode != 0:
            fail("GNOME's factory runs thumbnailers from /usr only; this test shows it the staged "
                 "prefix as /usr/local in a mount namespace of its own, which needs root: "
                 + tried.stderr.strip())
            return 1
        environment.update(TESSARY_BIND_USR_LOCAL=str(prefix),
                           XDG_DATA_DIRS="/usr/local/share:/usr/share",
                           PATH="/usr/local/bin:/usr/bin:/bin",
                           # The sandbox's seccomp filter refuses ptrace, which LeakSanitizer
                           # needs to stop the threads; the other tests check for leaks.
                           ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
        command = bind + command
    try:
        result = subprocess.run(command, env=environment, capture_output=True, text=True,
                                timeout=CLIENT_TIMEOUT)
    except subprocess.TimeoutExpired as expired:
        fail("the %s client did not end within %d s: %s"
             % (client, CLIENT_TIMEOUT, expired.stderr))
        return 1
    if result.returncode != 0 or not output.is_file():
        fail("the %s client failed (exit %d): %s"
             % (client, result.returncode, result.stderr.strip()))
        return 1
    report = json.loads(output.read_text())
    # The URIs the cache is keyed by are those GIO gave the client; each must name its drawing.
    drawings = report["drawings"] if client == "tumbler" else report
    uris = {pathlib.Path(d["path"]): d["uri"] for d in drawings}
    mtimes = {path: int(path.stat().st_mtime) for path in paths}
    for drawing in drawings:
        path = pathlib.Path(drawing["path"])
        if urllib.parse.unquote(urllib.parse.urlsplit(drawing["uri"]).path) != str(path):
            fail("%s: GIO's URI %s names another file" % (path.name, drawing["uri"]))
        if drawing["mime"] != MIME_TYPE:
            fail("%s: GIO types it %s: the staged MIME package is not read"
                 % (path.name, drawing["mime"]))
        if drawing["mtime"] != mtimes[path]:
            fail("%s: GIO's modification time %d, stat's %d"
                 % (path.name, drawing["mtime"], mtimes[path]))

    if client == "tumbler":
        if report.get("error"):
            fail("tumbler: " + report["error"] + "; tumblerd's log:\n" + (
                output.with_suffix(".tumblerd.log").read_text()))
            return 1
        wanted_ready = sorted(uris[p] for p in with_preview)
        if sorted(report["Ready"]) != wanted_ready:
            fail("tumbler's Ready names %s, wanted %s; its Error %s"
                 % (report["Ready"], wanted_ready, report["Error"]))
        if [error[0] for error in report["Error"]] != [uris[without_preview]]:
            fail("tumbler's Error names %s, wanted %s alone"
                 % (report["Error"], uris[without_preview]))
        fail_folder = None
    else:
        fail_folder = cache / "thumbnails" / "fail" / FACTORIES[client][2]
        for entry in report:
            path = pathlib.Path(entry["path"])
            label = "%s: %s" % (client, path.name)
            if not entry["can_thumbnail"]:
                fail("%s: can_thumbnail is false: the factory does not see the thumbnailer"
                     % label)
            if entry["generated"] != (path in with_preview):
                fail("%s: generated %s (%s)" % (label, entry["generated"], entry.get("error")))

    normal = cache / "thumbnails" / "normal"
    wanted = {cache_name(uris[p]) for p in with_preview}
    found = {p.name for p in normal.iterdir()} if normal.is_dir() else set()
    if found != wanted:
        fail("%s: the normal cache holds %s, wanted %s" % (client, sorted(found), sorted(wanted)))
    for path, picture in with_preview.items():
        check_entry("%s: %s" % (client, path.name), normal / cache_name(uris[path]), uris[path],
                    mtimes[path], picture)
    if fail_folder is not None:
        failed = {p.name for p in fail_folder.iterdir()} if fail_folder.is_dir() else set()
        if failed != {cache_name(uris[without_preview])}:
            fail("%s: the fail folder %s holds %s, wanted the entry of %s"
                 % (client, fail_folder, sorted(failed), without_preview.name))
        check_entry("%s: failure of %s" % (client, without_preview.name),
                    fail_folder / cache_name(uris[without_preview]), uris[without_preview],
                    mtimes[without_preview], None)
    if failures:
        print(result.stderr, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    if sys.argv[1:2] == ["--client"]:
        sys.exit(client_main(*sys.argv[2:5]))
    sys.exit(main())
