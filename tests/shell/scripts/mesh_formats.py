#!/usr/bin/env python3
"""STL and PLY files read as their OBJ conversions read.

Converts every STL and PLY model of the test models to OBJ (corners with bit-identical
coordinates welded into one vertex, numbered by first use; -0 as +0), and the OBJ models to
binary and ASCII STL and to ASCII, little- and big-endian PLY; then checks that Project1 gives
the same --info text and the same --render picture for each file and its conversion, and that
the thumbnailer's Exec line makes the same thumbnail of an STL file as of its OBJ conversion.
Written from the formats' rules alone, without the program's code.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def weld_key(corner):
    return tuple(0 if b == 0x80000000 else b
                 for b in struct.unpack("<3I", struct.pack("<3f", *corner)))


class Mesh:
    def __init__(self):
        self.vertices = []  # float32 triples
        self.loops = []     # lists of 0-based vertex numbers
        self.pairs = []     # PLY edges


def read_stl(data):
    triangles = []
    if len(data) >= 84 and len(data) == 84 + 50 * struct.unpack_from("<I", data, 80)[0]:
        for t in range(struct.unpack_from("<I", data, 80)[0]):
            floats = struct.unpack_from("<9f", data, 84 + 50 * t + 12)
            triangles.append([floats[0:3], floats[3:6], floats[6:9]])
    else:
        words = data.decode("latin-1").split("\n")
        tokens = []
        for line in words:
            parts = line.split()
            if parts and parts[0].lower() in ("solid", "endsolid"):
                continue  # a solid's name runs to the end of its line
            tokens += parts
        corners = []
        for i, token in enumerate(tokens):
            if token.lower() == "vertex":
                corners.append(tuple(f32(float(x)) for x in tokens[i + 1:i + 4]))
        triangles = [corners[i:i + 3] for i in range(0, len(corners), 3)]
    mesh = Mesh()
    numbers = {}
    for triangle in triangles:
        loop = []
        for corner in triangle:
            key = weld_key(corner)
            if key not in numbers:
                numbers[key] = len(mesh.vertices)
                mesh.vertices.append(corner)
            loop.append(numbers[key])
        mesh.loops.append(loop)
    return mesh


PLY_TYPES = {"char": "b", "int8": "b", "uchar": "B", "uint8": "B", "short": "h", "int16": "h",
             "ushort": "H", "uint16": "H", "int": "i", "int32": "i", "uint": "I",
             "uint32": "I", "float": "f", "float32": "f", "double": "d", "float64": "d"}


def read_ply(data):
    end = data.index(b"end_header") 
    body_at = data.index(b"\n", end) + 1
    header = data[:body_at].decode("latin-1").splitlines()
    fmt = None
    elements = []
    for line in header:
        words = line.split()
        if not words:
            continue
        if words[0] == "format":
            fmt = words[1]
        elif words[0] == "element":
            elements.append((words[1], int(words[2]), []))
        elif words[0] == "property":
            elements[-1][2].append(words[1:])
    order = {"binary_little_endian": "<", "binary_big_endian": ">"}.get(fmt)
    if order is None:
        tokens = data[body_at:].split()
        position = [0]

        def read(kind):
            token = tokens[position[0]]
            position[0] += 1
            return float(token) if PLY_TYPES[kind] in "fd" else int(token)
    else:
        position = [body_at]

        def read(kind):
            code = order + PLY_TYPES[kind]
            value = struct.unpack_from(code, data, position[0])[0]
            position[0] += struct.calcsize(code)
            return value
    mesh = Mesh()
    for name, count, properties in elements:
        for _ in range(count):
            values = {}
            for prop in properties:
                if prop[0] == "list":
                    values[prop[3]] = [read(prop[2]) for _ in range(read(prop[1]))]
                else:
                    values[prop[1]] = read(prop[0])
            if name == "vertex":
                mesh.vertices.append(tuple(f32(values[axis]) for axis in "xyz"))
            elif name == "face":
                loop = values.get("vertex_indices", values.get("vertex_index"))
                if loop is not None:
                    mesh.loops.append(loop)
            elif name == "edge":
                mesh.pairs.append((values["vertex1"], values["vertex2"]))
    return mesh


def read_obj(text):
    mesh = Mesh()
    for line in text.splitlines():
        words = line.split()
        if not words:
            continue
        if words[0] == "v":
            mesh.vertices.append(tuple(f32(float(x)) for x in words[1:4]))
        elif words[0] == "f":
            mesh.loops.append([int(x) - 1 for x in words[1:]])
    return mesh


def number(value):
    return "%.9g" % value


def write_obj(mesh, path):
    with open(path, "w") as out:
        for v in mesh.vertices:
            out.write("v %s %s %s\n" % tuple(number(c) for c in v))
        for loop in mesh.loops:
            out.write("f" + "".join(" %d" % (n + 1) for n in loop) + "\n")
        for a, b in mesh.pairs:
            out.write("l %d %d\n" % (a + 1, b + 1))


def write_binary_stl(mesh, path):
    with open(path, "wb") as out:
        out.write(b"solid binary, though its header begins so".ljust(80, b" "))
        out.write(struct.pack("<I", len(mesh.loops)))
        for loop in mesh.loops:
            out.write(struct.pack("<3f", 0, 0, 0))
            for n in loop:
                out.write(struct.pack("<3f", *mesh.vertices[n]))
            out.write(b"\0\0")


def write_ascii_stl(mesh, path):
    with open(path, "w") as out:
        out.write("solid converted\r\n")
        for i, loop in enumerate(mesh.loops):
            out.write("  FACET NORMAL 0 0 0\r\n    outer loop\r\n")
            for n in loop:
                out.write("\tvertex %s %s %s\r\n" % tuple(number(c) for c in mesh.vertices[n]))
            out.write("    endloop\r\n  endfacet\r\n")
            if i == len(mesh.loops) // 2:
                out.write("endsolid converted\r\nsolid second half\r\n")
        out.write("endsolid\r\n")


def write_ply(mesh, path, fmt):
    header = ("ply\nformat %s 1.0\ncomment converted\nelement vertex %d\nproperty uchar red\n"
              "property float x\nproperty double y\nproperty float z\nelement face %d\n"
              "property list uchar int vertex_indices\nend_header\n"
              % (fmt, len(mesh.vertices), len(mesh.loops)))
    with open(path, "wb") as out:
        out.write(header.encode())
        order = {"binary_little_endian": "<", "binary_big_endian": ">"}.get(fmt)
        if order is None:
            for v in mesh.vertices:
                out.write(("7 %s %s %s\n" % tuple(number(c) for c in v)).encode())
            for loop in mesh.loops:
                out.write(("%d %s\n" % (len(loop), " ".join(map(str, loop)))).encode())
        else:
            for v in mesh.vertices:
                out.write(struct.pack(order + "Bfdf", 7, *v))
            for loop in mesh.loops:
                out.write(struct.pack(order + "B%di" % len(loop), len(loop), *loop))


def run(args, env=None):
    return subprocess.run(args, capture_output=True, env=env, timeout=120)


def outcome(project1, model, work):
    picture = os.path.join(work, "picture.bmp")
    info = run([project1, "--info", model])
    render = run([project1, "--render", picture, "--width", "300", "--height", "250", model])
    with open(picture, "rb") as f:
        pixels = f.read()
    os.remove(picture)
    return info.returncode, info.stdout, info.stderr, render.returncode, pixels


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--project1", required=True)
    parser.add_argument("--models", required=True)
    parser.add_argument("--thumbnailer", required=True)
    args = parser.parse_args()
    work = os.path.abspath(tempfile.mkdtemp(prefix="mesh-formats-", dir=os.environ.get("TEST_TMPDIR")))
    failures = []

    def same(model, copy):
        a, b = outcome(args.project1, model, work), outcome(args.project1, copy, work)
        if a[0] != 0 or a != b:
            failures.append("%s and %s differ: %r / %r" % (model, copy, a[:3], b[:3]))

    try:
        for name in sorted(os.listdir(args.models)):
            path = os.path.join(args.models, name)
            stem, extension = os.path.splitext(name)
            extension = extension.lower()
            if extension in (".stl", ".ply"):
                with open(path, "rb") as f:
                    data = f.read()
                mesh = read_stl(data) if extension == ".stl" else read_ply(data)
                copy = os.path.join(work, stem + ".from-" + extension[1:] + ".obj")
                write_obj(mesh, copy)
                same(path, copy)
            elif name in ("teapot.obj", "cube.obj"):
                with open(path) as f:
                    mesh = read_obj(f.read())
                # PLY keeps the vertices as they are: the same model as the OBJ file.
                for fmt in ("ascii", "binary_little_endian", "binary_big_endian"):
                    copy = os.path.join(work, stem + "." + fmt + ".ply")
                    write_ply(mesh, copy, fmt)
                    same(path, copy)
                # STL welds by coordinates and numbers by first use: the same model as the OBJ
                # conversion of the STL file.
                if all(len(loop) == 3 for loop in mesh.loops):
                    for writer, kind in ((write_binary_stl, "binary"), (write_ascii_stl, "ascii")):
                        stl = os.path.join(work, stem + "." + kind + ".stl")
                        writer(mesh, stl)
                        with open(stl, "rb") as f:
                            welded = read_stl(f.read())
                        obj = os.path.join(work, stem + "." + kind + ".welded.obj")
                        write_obj(welded, obj)
                        same(stl, obj)

        # The thumbnail of an STL file by the thumbnailer's Exec line, as a file manager runs
        # it, against the thumbnail of its OBJ conversion.
        with open(args.thumbnailer) as f:
            exec_line = next(line for line in f if line.startswith("Exec=")).strip()[5:]
        env = dict(os.environ, PATH=os.path.dirname(args.project1) + os.pathsep + os.environ["PATH"])
        thumbnails = []
        for model in (os.path.abspath(os.path.join(args.models, "Spider_binary.stl")),
                      os.path.join(work, "Spider_binary.from-stl.obj")):
            out = os.path.join(work, os.path.basename(model) + ".png")
            command = [word.replace("%s", "96").replace("%u", "file://" + model).replace("%o", out)
                       for word in exec_line.split()]
            result = run(command, env)
            if result.returncode != 0 or not os.path.exists(out):
                failures.append("thumbnail of %s failed: %r" % (model, result.stderr))
                continue
            with open(out, "rb") as f:
                thumbnails.append(f.read())
        if len(thumbnails) == 2:
            if not thumbnails[0].startswith(b"\x89PNG") or thumbnails[0] != thumbnails[1]:
                failures.append("the STL thumbnail differs from its OBJ conversion's")
            elif struct.unpack(">II", thumbnails[0][16:24]) != (96, 96):
                failures.append("the STL thumbnail is not 96 x 96")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
