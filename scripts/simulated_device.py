"""The simulated device as the whole-run checks see it: games packed from generated sources, the
headless run of a package, the files and the record a device holds, and the comparison with a
clean install. Shared by scripts/crash-test, scripts/fault-test and scripts/powerloss-test."""

import json
import shutil
import subprocess


class Failure(Exception):
    pass


# The frame manifest beside the record, relative to the files directory.
MANIFEST = "Frames.manifest"


def write_source(path, size, rng):
    # Text-like bytes: zstd gains a little on them, as on real assets, and must really decode.
    alphabet = b"abcdefghijklmnopqrstuvwxyz \n0123456789"
    block = bytes(rng.choice(alphabet) for _ in range(4096))
    with open(path, "wb") as out:
        written = 0
        while written < size:
            shift = rng.randrange(len(block))
            chunk = (block[shift:] + block[:shift])[: size - written]
            out.write(chunk)
            written += len(chunk)


def write_update(path, base, size, rng):
    """The base's bytes with a stretch in the middle redrawn, cut or grown to `size`, as an
    update changes an asset: the update package ships it as a delta over the base."""
    old = base.read_bytes()
    middle = len(old) // 2
    fresh = bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz \n0123456789") for _ in range(8192))
    content = old[:middle] + fresh + old[middle + 8192:]
    content = content[:size] + fresh[: max(0, size - len(content))]
    path.write_bytes(content)


def pack(binary, work, description, output):
    (work / (output + ".json")).write_text(json.dumps(description, indent=2))
    subprocess.run([str(binary), "pack", str(work / (output + ".json")), "-o",
                    str(work / output), "-q"], check=True)


def command(binary, package, device, log=None):
    """The headless run of a package on a device that presses Install by itself."""
    line = [str(binary), "run", "--headless", "--yes", "--package", str(package), "--device",
            str(device)]
    return line + ["--log", str(log)] if log else line


def files_of(directory, skip=()):
    """Relative path -> bytes of every file, and '<path>/' for every directory."""
    found = {}
    if not directory.exists():
        return found
    for path in sorted(directory.rglob("*")):
        relative = path.relative_to(directory).as_posix()
        if relative in skip:
            continue
        if path.is_dir() and not path.is_symlink():
            found[relative + "/"] = None
        else:
            found[relative] = path.read_bytes()
    return found


def read_record(path):
    """The record as version, installing flag and bundle name -> version; None when absent."""
    if not path.exists():
        return None
    text = path.read_bytes()
    try:
        record = json.loads(text.decode("utf-8"))
    except (UnicodeDecodeError, json.JSONDecodeError) as error:
        raise Failure(f"{path} does not parse ({error}): {text[:200]!r}")
    if not isinstance(record, dict) or not isinstance(record.get("m_bundles"), list):
        raise Failure(f"{path} is not an installed-game record: {text[:200]!r}")
    bundles = {}
    for entry in record["m_bundles"]:
        name = entry.get("m_name")
        if name in bundles:
            raise Failure(f"{path} records {name} twice")
        bundles[name] = entry.get("m_version")
    return {"version": record.get("m_version"), "installing": record.get("m_installing"),
            "bundles": bundles}


def verify_problem(binary, device):
    """None when `game-installer verify` finds the device's game intact, else its report."""
    done = subprocess.run([str(binary), "verify", "--device", str(device)],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    if done.returncode == 0:
        return None
    return f"verify ends with code {done.returncode}: " + " / ".join(done.stdout.splitlines()[-6:])


def compare_devices(device, reference_device, binary, ignored_flag=False):
    """Raises Failure naming every difference from the clean install. The manifest is compared by
    its meaning: one that differs from the clean install's in its bytes (files hashed again after
    a failed run, in other frames) is right when `binary`'s verify finds the game intact. With
    ignored_flag, the record's installing flag is not compared."""
    files, expected_files = device / "files", reference_device / "files"
    problems = []
    if (files / "Install").exists():
        problems.append("the Install directory is left behind")
    actual = files_of(files, skip={"Version.json"})
    expected = files_of(expected_files, skip={"Version.json"})
    for path in sorted(set(actual) | set(expected)):
        if path not in actual:
            problems.append(f"files/{path} is missing")
        elif path not in expected:
            problems.append(f"files/{path} should not be there")
        elif actual[path] != expected[path] and path != MANIFEST:
            problems.append(f"files/{path} differs from the clean install")
        elif actual[path] != expected[path] and (unsound := verify_problem(binary, device)):
            problems.append(f"files/{path} differs from the clean install and {unsound}")
    # The bundles are listed in the order they were first recorded, which depends on the order
    # in which packages got that far; the content is what must agree.
    record, expected_record = read_record(files / "Version.json"), read_record(
        expected_files / "Version.json")
    if ignored_flag and record and expected_record:
        record = dict(record, installing=expected_record["installing"])
    if record != expected_record:
        problems.append(f"Version.json is {record}, the clean install's {expected_record}")
    # How often the runtime was handed over differs; what the system installer holds must not.
    actual_apks = files_of(device / "installed", skip={"install.log"})
    expected_apks = files_of(reference_device / "installed", skip={"install.log"})
    if actual_apks != expected_apks:
        problems.append(f"installed/ holds {sorted(actual_apks)}, the clean install's "
                        f"{sorted(expected_apks)} (or their bytes differ)")
    if problems:
        raise Failure("the device differs from a clean install:\n  " + "\n  ".join(problems))


def copy_device(source, target):
    if source.exists():
        shutil.copytree(source, target, symlinks=True)
    else:
        target.mkdir(parents=True)


def check_consistent(files, start_record, work, ahead=None):
    """The record in the files directory parses, lists only files that hold its versions (sources
    where make_game puts them under `work`), keeps every bundle of `start_record`, and its game
    version is the one of Game.apk. With `ahead`, the record a run in progress is heading for,
    a file may also hold the version listed there: the moves into place come before the record,
    and a file newer than its record is only extracted again."""
    record = read_record(files / "Version.json")
    if start_record and not record:
        raise Failure("Version.json is gone")
    if not record:
        return

    def holds(path, name, version, upcoming):
        return path.is_file() and any(
            path.read_bytes() == source_of(work, name, held).read_bytes()
            for held in {version, upcoming} if held)

    upcoming = ahead["bundles"] if ahead else {}
    for name, version in record["bundles"].items():
        path = files / "Assets" / name
        if not path.is_file():
            raise Failure(f"Version.json lists {name} {version}, which is not in Assets")
        if not holds(path, name, version, upcoming.get(name)):
            raise Failure(f"Assets/{name} does not hold version {version}, which the record lists")
    for name, version in (start_record["bundles"] if start_record else {}).items():
        if name not in record["bundles"]:
            raise Failure(f"{name} {version} of the earlier install is no longer recorded")
    if record["version"] and not holds(files / "Game.apk", "runtime", record["version"],
                                       ahead and ahead["version"]):
        raise Failure(f"Game.apk is not the runtime {record['version']} the record lists")


def tolerated_differences(device, reference_device):
    """Two traces a failed run may leave that a rerun with nothing to extract does not clear:
    the Install directory, when its removal failed (only directories, no file: the moves did not
    also fail), which the next install run replaces; and the record's installing flag, which a
    failed run saves as false by design, so that the next package waits for a press instead of
    continuing by itself. The empty directory is removed here, and "flag" says that the flag is
    to be left out of the comparison; anything else must equal the clean install. Gives the
    notes "directory", "flag" and "manifest" for what was tolerated."""
    notes = set()
    # A manifest that a failed run could not write is removed, and only the next install that
    # moves a file writes one again, covering the whole game; verify says it is missing meanwhile.
    manifest = device / "files" / MANIFEST
    expected_manifest = reference_device / "files" / MANIFEST
    if not manifest.exists() and expected_manifest.exists():
        shutil.copyfile(expected_manifest, manifest)
        notes.add("manifest")
    install = device / "files" / "Install"
    if install.is_dir() and not any(path.is_file() for path in install.rglob("*")):
        shutil.rmtree(install)
        notes.add("directory")
    record = read_record(device / "files" / "Version.json")
    expected = read_record(reference_device / "files" / "Version.json")
    if record and expected and not record["installing"] and expected["installing"]:
        notes.add("flag")
    return notes


def source_of(work, name, version):
    """Where make_game puts the source of a bundle, or of the runtime for the name "runtime"."""
    return work / "sources" / (f"runtime-{version}.apk" if name == "runtime" else
                               f"{name}-{version}")


def make_game(work, binary, rng, packages, runtime_size, version, update):
    """Packs game `version` in its installer `packages`, [(name, [(bundle, size in bytes)])], and
    `update`, (name, version, [(bundle, size)]), as an update package over it; the sources lie
    where source_of says. Gives the package directories in the order a user runs them."""
    (work / "sources").mkdir()
    write_source(source_of(work, "runtime", version), runtime_size, rng)
    description = {"version": version, "runtime": str(source_of(work, "runtime", version)),
                   "packages": []}
    for name, bundles in packages:
        entries = []
        for bundle, size in bundles:
            write_source(source_of(work, bundle, version), size, rng)
            entries.append({"name": bundle, "version": version,
                            "source": str(source_of(work, bundle, version))})
        description["packages"].append({"name": name, "type": "Installer", "bundles": entries})
    pack(binary, work, description, "packages")

    # The packer refuses a game without an Installer package, so game 1.1 lists its installer
    # packages too (each bundle at its newest version) beside the update, which alone is used.
    update_name, update_version, bundles = update
    write_source(source_of(work, "runtime", update_version), runtime_size + 4096, rng)
    updated = {}
    deltas = []
    for bundle, size in bundles:
        base = source_of(work, bundle, version)
        if base.exists():
            write_update(source_of(work, bundle, update_version), base, size, rng)
        else:
            write_source(source_of(work, bundle, update_version), size, rng)
        updated[bundle] = {"name": bundle, "version": update_version, "minVersion": version,
                           "source": str(source_of(work, bundle, update_version))}
        deltas.append(dict(updated[bundle], base=str(base)) if base.exists() else updated[bundle])
    game = {"version": update_version, "runtime": str(source_of(work, "runtime", update_version)),
            "packages": []}
    for name, carried in packages:
        game["packages"].append({"name": name, "type": "Installer", "bundles": [
            updated.get(bundle, {"name": bundle, "version": version,
                                 "source": str(source_of(work, bundle, version))})
            for bundle, _ in carried]})
    # The update ships each bundle that game 1.0 had as a delta over its 1.0 file.
    game["packages"].append({"name": update_name, "type": "Update", "bundles": deltas})
    pack(binary, work, game, "update")
    return [work / "packages" / name for name, _ in packages] + [work / "update" / update_name]


def as_it_was_or_mended(actual, damaged, right):
    """Whether a file under repair holds its damaged bytes, its right ones, or (mended in place)
    each byte one or the other."""
    return actual in (damaged, right) or (
        len(actual) == len(damaged) == len(right) and
        all(a in (d, r) for a, d, r in zip(actual, damaged, right)))
