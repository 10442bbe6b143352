#!/usr/bin/python3
# Regenerates every picture embedded in the program (panoramas, notices, key chart, icon).
"""Usage: /usr/bin/python3 tools/make_assets.py [--out DIR] [--preview DIR] [--only NAME ...]

Pictures are drawn with numpy and Pillow, written as PPM and coded by cjpeg
(libjpeg-turbo-progs), so the same inputs give the same bytes on every run.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import icon  # noqa: E402
import key_chart  # noqa: E402
import notices  # noqa: E402
import pano_render  # noqa: E402

QUALITY = "90"
# No chroma subsampling anywhere; the panoramas restart every MCU row so a
# damaged stretch costs one row of blocks, not the rest of the picture.
CODING = {
    "panorama": ["-baseline", "-restart", "1"],
    "notice": ["-baseline"],
    "chart": ["-progressive"],
}
PANORAMA_LIMIT = 3_000_000


def to_bytes(rgb):
    """Float RGB in 0..1 -> uint8, rounding half away from zero the same way on every run."""
    return np.floor(np.clip(rgb, 0.0, 1.0) * 255.0 + 0.5).astype(np.uint8)


def write_jpeg(pixels, coding, path, workdir):
    h, w, _ = pixels.shape
    ppm = os.path.join(workdir, os.path.basename(path) + ".ppm")
    with open(ppm, "wb") as f:
        f.write(f"P6\n{w} {h}\n255\n".encode("ascii"))
        f.write(np.ascontiguousarray(pixels).tobytes())
    cmd = ["cjpeg", "-quality", QUALITY, "-sample", "1x1", *CODING[coding], "-outfile", path, ppm]
    subprocess.run(cmd, check=True)
    return os.path.getsize(path)


def make_panoramas(out, preview, workdir):
    print("rendering the 2048 panorama...", flush=True)
    big = pano_render.render(2048, supersample=2)
    small = big.reshape(1024, 2, 1024, 2, 3).mean(axis=(1, 3))
    results = {}
    for name, img in (("panorama_2048.jpg", big), ("panorama_1024.jpg", small)):
        pixels = to_bytes(img)
        results[name] = write_jpeg(pixels, "panorama", os.path.join(out, name), workdir)
        if preview:
            Image.fromarray(pixels).save(os.path.join(preview, name.replace(".jpg", ".png")))
    if results["panorama_2048.jpg"] > PANORAMA_LIMIT:
        raise SystemExit(f"panorama_2048.jpg is {results['panorama_2048.jpg']} bytes, "
                         f"over the {PANORAMA_LIMIT} byte budget")
    return results


def make_pictures(out, preview, workdir):
    results = {}
    for name, img, coding in (("notice_medium.jpg", notices.draw("medium"), "notice"),
                              ("notice_low.jpg", notices.draw("low"), "notice"),
                              ("key_chart.jpg", key_chart.draw(), "chart")):
        pixels = np.asarray(img.convert("RGB"))
        results[name] = write_jpeg(pixels, coding, os.path.join(out, name), workdir)
        if preview:
            img.save(os.path.join(preview, name.replace(".jpg", ".png")))
    return results


def make_icon(out, preview):
    rgba = icon.draw()
    path = os.path.join(out, "icon_48.pam")
    with open(path, "wb") as f:
        f.write(icon.pam_bytes(rgba))
    if preview:
        Image.fromarray(rgba, "RGBA").save(os.path.join(preview, "icon_48.png"))
    return {"icon_48.pam": os.path.getsize(path)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(os.path.dirname(HERE), "assets"),
                        help="folder that receives the assets (default: the repository's assets/)")
    parser.add_argument("--preview", help="also write PNG copies of the pictures into this folder")
    parser.add_argument("--only", nargs="+", choices=("panoramas", "pictures", "icon"),
                        help="make only these groups")
    args = parser.parse_args()
    if shutil.which("cjpeg") is None:
        raise SystemExit("cjpeg not found: install libjpeg-turbo-progs")
    os.makedirs(args.out, exist_ok=True)
    if args.preview:
        os.makedirs(args.preview, exist_ok=True)
    groups = args.only or ("panoramas", "pictures", "icon")
    sizes = {}
    with tempfile.TemporaryDirectory() as workdir:
        if "pictures" in groups:
            sizes.update(make_pictures(args.out, args.preview, workdir))
        if "icon" in groups:
            sizes.update(make_icon(args.out, args.preview))
        if "panoramas" in groups:
            sizes.update(make_panoramas(args.out, args.preview, workdir))
    for name, size in sizes.items():
        print(f"{name:20s} {size:>10,d} bytes")


if __name__ == "__main__":
    main()
