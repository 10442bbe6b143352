# Ray-casts the equirectangular panorama of a coloured hall, seen from its centre, with numpy.
"""Scene geometry and per-ray shading of the panorama.

Directions follow the viewer's sphere: longitude lon and latitude lat give
(cos lat cos lon, sin lat, cos lat sin lon) with y up, so longitude 0 looks
along +x and longitude 90 along +z.  Pixel column x of a picture W wide covers
longitudes 360*x/W .. 360*(x+1)/W, row 0 sits at latitude +90 (straight up).

Every wall has its own colour, and each wall carries its door on the left and
its window on the right as seen from the centre, so that a mirrored or rotated
display of the picture is easy to recognise.
"""

import numpy as np

import plate

FLOOR_Y = -1.5        # the eye stands 1.5 m above the floor
CEIL_Y = 2.5          # a 4 m high hall
HALF = 5.0            # walls at x = +-5 and z = +-5
COLUMN_AT = 3.3       # free columns on the four diagonals
COLUMN_R = 0.28
COLUMNS = ((COLUMN_AT, COLUMN_AT), (-COLUMN_AT, COLUMN_AT),
           (-COLUMN_AT, -COLUMN_AT), (COLUMN_AT, -COLUMN_AT))

# Walls in the order of their longitudes 0, 90, 180, 270.
WALL_COLOURS = np.array([
        (178, 58, 48),    # longitude 0:   brick red
        (62, 146, 74),    # longitude 90:  green
        (58, 92, 178),    # longitude 180: blue
        (212, 164, 52),   # longitude 270: ochre
], dtype=np.float64) / 255.0

CREAM = np.array((236, 230, 214)) / 255.0
TRIM = np.array((224, 216, 196)) / 255.0
DARK_WOOD = np.array((62, 44, 32)) / 255.0
DOOR_WOOD = np.array((126, 78, 40)) / 255.0
BRASS = np.array((222, 182, 70)) / 255.0
WHITE = np.array((250, 250, 248)) / 255.0
SKY_LOW = np.array((176, 222, 252)) / 255.0
SKY_HIGH = np.array((92, 164, 238)) / 255.0
HILLS = np.array((108, 150, 104)) / 255.0
TILE_A = np.array((96, 82, 70)) / 255.0
TILE_B = np.array((58, 50, 45)) / 255.0
GROUT = np.array((40, 36, 34)) / 255.0
STONE = np.array((226, 220, 204)) / 255.0

# Door and window extents in wall coordinates: u to the right as seen from the
# centre, y up.
DOOR_U = (-3.7, -2.1)
DOOR_TOP = FLOOR_Y + 2.3
WINDOW_U = (0.5, 3.7)
WINDOW_Y = (FLOOR_Y + 1.15, FLOOR_Y + 3.3)
FRAME = 0.11

KIND_FLOOR, KIND_CEIL, KIND_WALL, KIND_COLUMN = 0, 1, 2, 3


def _put(rgb, mask, colour):
    """Paints colour (one colour or one per masked ray) where mask holds."""
    rgb[mask] = colour if np.ndim(colour) == 1 else colour[mask]


def _in(v, lo, hi):
    return (v >= lo) & (v <= hi)


def shade_wall(u, y, wall):
    n = u.shape[0]
    base = WALL_COLOURS[wall]
    rgb = base.copy()
    # Wainscot below a chair rail, skirting at the floor, cornice at the ceiling.
    _put(rgb, y < FLOOR_Y + 1.0, base * 0.72)
    _put(rgb, _in(y, FLOOR_Y + 0.96, FLOOR_Y + 1.04), TRIM)
    _put(rgb, y < FLOOR_Y + 0.16, DARK_WOOD)
    _put(rgb, y > CEIL_Y - 0.28, CREAM)
    _put(rgb, _in(y, CEIL_Y - 0.30, CEIL_Y - 0.27), TRIM * 0.8)
    _put(rgb, _in(y, CEIL_Y - 0.14, CEIL_Y - 0.11), TRIM * 0.85)

    # Door on the left: architrave, leaf with two sunk panels, knob on its right.
    d0, d1 = DOOR_U
    arch = _in(u, d0 - FRAME, d1 + FRAME) & (y <= DOOR_TOP + FRAME)
    _put(rgb, arch, TRIM)
    leaf = _in(u, d0, d1) & (y <= DOOR_TOP)
    _put(rgb, leaf, DOOR_WOOD)
    pu0, pu1 = d0 + 0.2, d1 - 0.2
    for lo, hi in ((FLOOR_Y + 0.25, FLOOR_Y + 1.0), (FLOOR_Y + 1.2, DOOR_TOP - 0.2)):
        outer = leaf & _in(u, pu0, pu1) & _in(y, lo, hi)
        inner = leaf & _in(u, pu0 + 0.04, pu1 - 0.04) & _in(y, lo + 0.04, hi - 0.04)
        _put(rgb, outer & ~inner, DOOR_WOOD * 0.6)
        _put(rgb, inner, DOOR_WOOD * 0.88)
    knob = (u - (d1 - 0.14)) ** 2 + (y - (FLOOR_Y + 1.08)) ** 2 < 0.055 ** 2
    _put(rgb, knob, BRASS)

    # Window on the right: white frame, six panes of sky over a line of hills.
    w0, w1 = WINDOW_U
    y0, y1 = WINDOW_Y
    _put(rgb, _in(u, w0 - FRAME, w1 + FRAME) & _in(y, y0 - FRAME, y1 + FRAME), WHITE)
    _put(rgb, _in(u, w0 - FRAME - 0.08, w1 + FRAME + 0.08) &
         _in(y, y0 - FRAME - 0.09, y0 - FRAME), TRIM * 0.9)
    glass = _in(u, w0, w1) & _in(y, y0, y1)
    fu = (u - w0) / (w1 - w0)
    fy = (y - y0) / (y1 - y0)
    sky = SKY_LOW[None, :] + (SKY_HIGH - SKY_LOW)[None, :] * np.clip(fy, 0, 1)[:, None]
    _put(rgb, glass, sky)
    ridge = 0.2 + 0.07 * np.sin(fu * 7.0 + 1.3 * wall) + 0.04 * np.sin(fu * 17.0)
    _put(rgb, glass & (fy < ridge), HILLS)
    bar = 0.03 / (w1 - w0)
    mullion = (np.abs(fu - 1 / 3) < bar) | (np.abs(fu - 2 / 3) < bar) | \
        (np.abs(fy - 0.55) < 0.03 / (y1 - y0))
    _put(rgb, glass & mullion, WHITE)

    # Light from the fixture falls off towards the floor and into the corners.
    light = 0.82 + 0.18 * (y - FLOOR_Y) / (CEIL_Y - FLOOR_Y)
    light *= 1.0 - 0.22 * np.exp(-(HALF - np.abs(u)) / 0.6)
    lit = ~glass
    rgb[lit] *= light[lit, None]
    assert rgb.shape == (n, 3)
    return rgb


def shade_ceiling(x, z):
    rgb = np.empty((x.shape[0], 3))
    rgb[:] = CREAM
    cell = 1.25
    fx = np.abs((x / cell) - np.round(x / cell)) * cell
    fz = np.abs((z / cell) - np.round(z / cell)) * cell
    beam = (fx < 0.09) | (fz < 0.09)
    recess = ~beam & ((fx < 0.16) | (fz < 0.16))
    _put(rgb, recess, CREAM * 0.86)
    _put(rgb, beam, np.array((206, 190, 160)) / 255.0)
    edge = (np.abs(x) > HALF - 0.35) | (np.abs(z) > HALF - 0.35)
    _put(rgb, edge, TRIM)
    r = np.hypot(x, z)
    glow = 0.84 + 0.16 * np.exp(-r * r / 6.0)
    rgb *= glow[:, None]
    _put(rgb, r < 0.78, BRASS)
    _put(rgb, r < 0.68, np.array((255, 252, 236)) / 255.0)
    _put(rgb, _in(r, 0.36, 0.40), BRASS)
    return rgb


def shade_floor(x, z, plate_img):
    rgb = np.empty((x.shape[0], 3))
    tile = 0.6
    ix = np.floor(x / tile).astype(np.int64)
    iz = np.floor(z / tile).astype(np.int64)
    rgb[:] = TILE_A
    _put(rgb, (ix + iz) % 2 == 0, TILE_B)
    fx = x / tile - ix
    fz = z / tile - iz
    _put(rgb, (fx < 0.03) | (fz < 0.03), GROUT)
    r = np.hypot(x, z)
    rgb *= (1.0 - 0.3 * np.clip(r / 7.0, 0, 1))[:, None]
    on_plate = r < plate.RADIUS
    if on_plate.any():
        rgb[on_plate] = plate.sample(plate_img, x[on_plate], z[on_plate])
    return rgb


def shade_column(x, y, z, cx, cz):
    nx, nz = (x - cx) / COLUMN_R, (z - cz) / COLUMN_R
    angle = np.arctan2(nz, nx)
    flute = 0.9 + 0.1 * np.cos(angle * 20.0)
    # Lit from the fixture above the centre of the hall.
    dist = np.hypot(x, z)
    facing = np.clip(-(nx * x + nz * z) / np.maximum(dist, 1e-9), 0, 1)
    light = 0.55 + 0.45 * facing
    rgb = np.empty((x.shape[0], 3))
    rgb[:] = STONE
    rgb *= (flute * light)[:, None]
    base = y < FLOOR_Y + 0.35
    capital = y > CEIL_Y - 0.45
    _put(rgb, base, STONE * 0.7 * light[:, None])
    _put(rgb, capital, TRIM * light[:, None])
    _put(rgb, _in(y, CEIL_Y - 0.5, CEIL_Y - 0.45) | _in(y, FLOOR_Y + 0.35, FLOOR_Y + 0.4),
         BRASS * 0.8)
    return rgb


def trace(d, plate_img):
    """Colours (n, 3) in 0..1 seen along the unit directions d (n, 3)."""
    dx, dy, dz = d[:, 0], d[:, 1], d[:, 2]
    with np.errstate(divide="ignore", invalid="ignore"):
        tx = np.where(dx != 0, HALF / np.abs(dx), np.inf)
        tz = np.where(dz != 0, HALF / np.abs(dz), np.inf)
        ty = np.where(dy > 0, CEIL_Y / dy, np.where(dy < 0, FLOOR_Y / dy, np.inf))
    t = np.minimum(np.minimum(tx, tz), ty)
    kind = np.where(ty <= np.minimum(tx, tz), np.where(dy > 0, KIND_CEIL, KIND_FLOOR), KIND_WALL)
    column = np.full(d.shape[0], -1)

    # Columns stand floor to ceiling, so any hit nearer than the room is on them.
    a = dx * dx + dz * dz
    for k, (cx, cz) in enumerate(COLUMNS):
        b = dx * cx + dz * cz
        disc = b * b - a * (cx * cx + cz * cz - COLUMN_R * COLUMN_R)
        ok = (disc >= 0) & (a > 1e-12)
        with np.errstate(divide="ignore", invalid="ignore"):
            tc = np.where(ok, (b - np.sqrt(np.maximum(disc, 0))) / np.where(a > 0, a, 1), np.inf)
        nearer = ok & (tc > 0) & (tc < t)
        t = np.where(nearer, tc, t)
        kind = np.where(nearer, KIND_COLUMN, kind)
        column = np.where(nearer, k, column)

    p = d * t[:, None]
    x, y, z = p[:, 0], p[:, 1], p[:, 2]
    rgb = np.zeros(d.shape)

    m = kind == KIND_WALL
    if m.any():
        xs, zs = x[m], z[m]
        on_x = np.abs(xs) >= np.abs(zs)
        wall = np.where(on_x, np.where(xs > 0, 0, 2), np.where(zs > 0, 1, 3))
        # u runs to the right as seen from the centre facing the wall.
        u = np.select([wall == 0, wall == 1, wall == 2], [zs, -xs, -zs], xs)
        rgb[m] = shade_wall(u, y[m], wall)
    m = kind == KIND_CEIL
    if m.any():
        rgb[m] = shade_ceiling(x[m], z[m])
    m = kind == KIND_FLOOR
    if m.any():
        rgb[m] = shade_floor(x[m], z[m], plate_img)
    for k, (cx, cz) in enumerate(COLUMNS):
        m = column == k
        if m.any():
            rgb[m] = shade_column(x[m], y[m], z[m], cx, cz)
    return np.clip(rgb, 0.0, 1.0)


def render(size, supersample=2, rows_per_chunk=128):
    """The square equirectangular panorama, float RGB (size, size, 3) in 0..1."""
    plate_img = plate.build()
    n = size * supersample
    lon = np.radians(360.0 * (np.arange(n) + 0.5) / n)
    cos_lon, sin_lon = np.cos(lon), np.sin(lon)
    out = np.empty((size, size, 3))
    step = rows_per_chunk * supersample
    for r0 in range(0, n, step):
        rows = np.arange(r0, min(r0 + step, n))
        lat = np.radians(90.0 - 180.0 * (rows + 0.5) / n)
        cl, sl = np.cos(lat)[:, None], np.sin(lat)[:, None]
        d = np.stack([cl * cos_lon[None, :], np.broadcast_to(sl, (len(rows), n)),
                      cl * sin_lon[None, :]], axis=-1).reshape(-1, 3)
        rgb = trace(d, plate_img).reshape(len(rows), n, 3)
        rgb = rgb.reshape(len(rows) // supersample, supersample, size, supersample, 3).mean(axis=(1, 3))
        out[r0 // supersample:r0 // supersample + rgb.shape[0]] = rgb
    return out
