"""Has the peers write layouts of placements for bench/peer_roundtrip.sh,
which runs it: klayout writes one layout as GDS-II, OASIS (plain and in
compressed blocks), CIF and DXF, and ezdxf a DXF drawing of its own.
    klayout -b -rd out=DIR -r make_peer_placements.py
The layout: a leaf of a box, a triangle, a wide path with a bend and a
label; a ring (a polygon with a hole); a cell placing the leaf plainly,
magnified and turned by 30 degrees, halved, turned and mirrored, and the
ring turned over; the top places that cell in a plain array, in an array of
slanted steps magnified and turned, the leaf in a mirrored row of 100, the
ring magnified 3 times, and a chain of cells each placing the next five
times (alternate ones mirrored) 90 mm away from the origin. The drawing:
blocks placed scaled, turned, mirrored, from a base point, nested and as a
grid (MINSERT), with circles, texts and a frame. `out` is given with -rd."""
import os

import ezdxf
import pya


def klayout_files():
    ly = pya.Layout()
    ly.dbu = 0.001
    l1, l2, l5 = ly.layer(1, 0), ly.layer(2, 0), ly.layer(5, 3)
    leaf = ly.create_cell("LEAF")
    leaf.shapes(l1).insert(pya.Box(0, 0, 1000, 500))
    leaf.shapes(l2).insert(pya.Polygon([pya.Point(0, 0), pya.Point(800, 0), pya.Point(400, 700)]))
    leaf.shapes(l5).insert(pya.Path([pya.Point(0, 0), pya.Point(2000, 0), pya.Point(2000, 1500)], 200))
    leaf.shapes(l1).insert(pya.Text("pin", pya.Trans(pya.Point(100, 100))))
    ring = ly.create_cell("RING")
    outline = pya.Polygon(pya.Box(-3000, -3000, 3000, 3000))
    outline.insert_hole(pya.Box(-2000, -2000, 2000, 2000))
    ring.shapes(l2).insert(outline)
    mid = ly.create_cell("MID")
    for t in (pya.ICplxTrans(1.0, 0, False, 0, 0), pya.ICplxTrans(2.5, 30, False, 5000, 0),
              pya.ICplxTrans(0.5, 90, True, -5000, 2000), pya.ICplxTrans(1.0, 45, True, 0, -7000)):
        mid.insert(pya.CellInstArray(leaf.cell_index(), t))
    mid.insert(pya.CellInstArray(ring.cell_index(), pya.Trans(pya.Trans.R180, pya.Point(12000, 12000))))
    top = ly.create_cell("TOP")
    top.insert(pya.CellInstArray(mid.cell_index(), pya.Trans(pya.Point(0, 0)), pya.Vector(30000, 0),
                                 pya.Vector(0, 25000), 4, 3))
    top.insert(pya.CellInstArray(mid.cell_index(), pya.ICplxTrans(1.5, 60, False, 200000, 0),
                                 pya.Vector(40000, 10000), pya.Vector(-5000, 35000), 3, 2))
    top.insert(pya.CellInstArray(leaf.cell_index(), pya.Trans(pya.Trans.M90, pya.Point(-50000, -50000)),
                                 pya.Vector(1500, 0), pya.Vector(0, 1000), 100, 1))
    top.insert(pya.CellInstArray(ring.cell_index(), pya.ICplxTrans(3.0, 0, False, -100000, 100000)))
    top.shapes(l1).insert(pya.Box(-200000, -200000, 400000, 300000))
    top.shapes(l2).insert(pya.Text("TOPTEXT", pya.Trans(pya.Trans.R90, pya.Point(5, 7))))
    chain = leaf
    for i in range(4):
        c = ly.create_cell("CHAIN%d" % i)
        c.insert(pya.CellInstArray(chain.cell_index(), pya.ICplxTrans(1.0, 0, i % 2 == 1, 3000, 0)))
        c.insert(pya.CellInstArray(chain.cell_index(), pya.Trans(pya.Point(0, 3000)), pya.Vector(7000, 0),
                                   pya.Vector(0, 7000), 2, 2))
        chain = c
    top.insert(pya.CellInstArray(chain.cell_index(), pya.Trans(pya.Point(-90000000, 90000000))))
    for folder, name, fmt, blocks in (("gds", "kl-placements.gds", "GDS2", False),
                                      ("oasis", "kl-placements.oas", "OASIS", False),
                                      ("oasis", "kl-placements-cblocks.oas", "OASIS", True),
                                      ("cif", "kl-placements.cif", "CIF", False),
                                      ("dxf", "kl-placements.dxf", "DXF", False)):
        options = pya.SaveLayoutOptions()
        options.format = fmt
        if blocks:
            options.oasis_compression_level = 10
            options.oasis_write_cblocks = True
            options.oasis_strict_mode = True
        os.makedirs(os.path.join(out, folder), exist_ok=True)
        ly.write(os.path.join(out, folder, name), options)


def ezdxf_file():
    doc = ezdxf.new("R2010")
    cell = doc.blocks.new("CELL")
    cell.add_lwpolyline([(0, 0), (2, 0), (2, 1), (0, 1)], close=True, dxfattribs={"layer": "M1"})
    cell.add_circle((3, 3), 0.5, dxfattribs={"layer": "M2"})
    cell.add_text("lbl", dxfattribs={"layer": "M1", "insert": (0.5, 0.5), "height": 0.2})
    outer = doc.blocks.new("OUTER", base_point=(1, 1))
    outer.add_blockref("CELL", (0, 0), dxfattribs={"xscale": 2, "yscale": 2, "rotation": 30})
    outer.add_blockref("CELL", (10, 0), dxfattribs={"xscale": -1, "yscale": 1})
    outer.add_lwpolyline([(0, 0), (5, 0), (5, 5), (0, 5)], close=True, dxfattribs={"layer": "M3"})
    msp = doc.modelspace()
    msp.add_blockref("OUTER", (0, 0))
    msp.add_blockref("OUTER", (50, 0), dxfattribs={"rotation": 90, "xscale": 0.5, "yscale": 0.5})
    msp.add_blockref("CELL", (0, 50), dxfattribs={"row_count": 3, "column_count": 4, "row_spacing": 5,
                                                  "column_spacing": 6})
    msp.add_blockref("CELL", (-30, -30), dxfattribs={"xscale": 1.5, "yscale": 1.5, "rotation": 45})
    msp.add_lwpolyline([(-40, -40), (100, -40), (100, 80), (-40, 80)], close=True, dxfattribs={"layer": "FRAME"})
    doc.saveas(os.path.join(out, "dxf", "ez-inserts.dxf"))


klayout_files()
ezdxf_file()
