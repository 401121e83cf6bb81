import re, sys
# Puts one whole-file stereo region per track into a session Ardour has just created (no regions yet).
# Each region reads two mono files already in interchange/<session>/audiofiles: NAME%L.wav, NAME%R.wav.
session, samples = sys.argv[1], int(sys.argv[2])
xml = open(session).read()
superclock = int(re.search(r'superclocks-per-second="(\d+)"', xml).group(1))
rate = int(re.search(r'<Session [^>]*sample-rate="(\d+)"', xml).group(1))
length = samples * superclock // rate
next_id = int(re.search(r'id-counter="(\d+)"', xml).group(1)) + 1000

def region(name, rid, ids, whole):
    return ('<Region name="%s" muted="0" opaque="1" locked="0" video-locked="0" automatic="%d" whole-file="%d" '
            'import="0" external="0" sync-marked="0" left-of-split="0" right-of-split="0" hidden="0" '
            'position-locked="0" valid-transients="0" start="a0" length="a%d@a0" sync-position="a0" '
            'ancestral-start="a0" ancestral-length="a0@a0" stretch="1" shift="1" layering-index="0" tags="" '
            'contents="0" envelope-active="0" default-fade-in="0" default-fade-out="0" fade-in-active="0" '
            'fade-out-active="0" scale-amplitude="1" id="%d" type="audio" first-edit="nothing" source-0="%d" '
            'source-1="%d" master-source-0="%d" master-source-1="%d" channels="2"/>'
            % (name, whole, whole, length, rid, ids[0], ids[1], ids[0], ids[1]))

sources, wholes = "", ""
for pair in sys.argv[3:]:                       # Track=NAME
    track, name = pair.split("=")
    ids = [next_id, next_id + 1]
    for sid, side in zip(ids, "LR"):
        sources += ('    <Source name="%s%%%s.wav" take-id="" type="audio" flags="" id="%d" natural-position="a0" '
                    'captured-for="%s" channel="0" origin="" gain="1"/>\n' % (name, side, sid, track))
    wholes += "    " + region(name, next_id + 2, ids, 1) + "\n"
    pat = re.compile(r'(<Playlist [^>]*name="%s" type="audio"[^>]*?)/>' % re.escape(track))
    xml, n = pat.subn(lambda m: m.group(1) + ">\n      " + region(name + ".1", next_id + 3, ids, 0)
                      + "\n    </Playlist>", xml)
    assert n == 1, "no playlist for " + track
    next_id += 4
xml = xml.replace("<Sources/>", "<Sources>\n" + sources + "  </Sources>", 1)
xml = xml.replace("<Regions/>", "<Regions>\n" + wholes + "  </Regions>", 1)
xml = re.sub(r'id-counter="\d+"', 'id-counter="%d"' % (next_id + 1000), xml, count=1)
open(session, "w").write(xml)
