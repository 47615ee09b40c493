#!/usr/bin/env python3
"""Writes the seed corpus of the format fuzzers into corpus/<reader>/: small files shaped like
the fixtures of formats/tests. Run from this folder; the output is committed."""
import os
import struct
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))


def write(reader, name, data):
    folder = os.path.join(HERE, "corpus", reader)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)


write("qlp", "project.qlp", '{"version":134,"time":{"meter":[{"index":0,"numerator":4,"denominator":4}],'
      '"tempo":[{"position":0,"bpm":120}]},"library":[{"name":"g","uuid":"u","notes":[{"onset":0,"duration":480,'
      '"lyrics":"la","pitchTakes":{"activeTakeId":0,"takes":[{"id":0,"expr":1,"liked":false}]}}]}],'
      '"tracks":[{"name":"t","mixer":{},"mainGroup":{"notes":[{"onset":0,"duration":705600000}]},'
      '"mainRef":{"voice":{"paramLoudness":1}},"groups":[{"groupID":"u","blickOffset":705600000}]}]}\0')
write("qla", "old.qla", '{"version":3,"meter":[{"measure":8,"beatPerMeasure":3}],"tempo":[{"position":0,"beatPerMinute":96}],'
      '"tracks":[{"name":"Lead","mixer":{"muted":true},"notes":[{"onset":0,"duration":480,"lyric":"la","dF0Left":0.3}],'
      '"parameters":{"interval":5512500,"voicing":[{"t":0,"v":0.5},{"t":2,"v":0.7}]}}]}')
write("ust", "song.ust", "[#VERSION]\r\nUST Version1.2\r\n[#SETTING]\r\nTempo=140\r\n[#0000]\r\nLength=480\r\nLyric=a\r\n"
      "NoteNum=60\r\nTempo=150\r\n[#0001]\r\nLength=240\r\nLyric=R\r\nNoteNum=60\r\n[#TRACKEND]\r\n")
write("vsqx", "score.vsqx", '<?xml version="1.0"?><vsq3><masterTrack><resolution>480</resolution><timeSig><posMes>0</posMes>'
      '<nume>3</nume><denomi>4</denomi></timeSig><tempo><posTick>0</posTick><bpm>12000</bpm></tempo></masterTrack>'
      '<vsTrack><vsTrackNo>0</vsTrackNo><trackName>Lead</trackName><musicalPart><posTick>1920</posTick>'
      '<mCtrl><posTick>0</posTick><attr id="PIT">4096</attr></mCtrl><note><posTick>0</posTick><durTick>480</durTick>'
      '<noteNum>64</noteNum><lyric>ka</lyric><noteStyle><attr id="vibLen">50</attr></noteStyle></note></musicalPart></vsTrack>'
      '<mixer><vsUnit><vsTrackNo>0</vsTrackNo><vol>-35</vol><mute>1</mute></vsUnit></mixer></vsq3>')
# Refused (seeds named "refused-" are): two tracks numbered at the top of a signed int, whose
# renumbering overflowed.
write("vsqx", "refused-track-number-overflow.vsqx", "<vsq3><vsTrack><vsTrackNo>2147483647</vsTrackNo></vsTrack>"
      "<vsTrack><vsTrackNo>2147483647</vsTrackNo></vsTrack></vsq3>")
write("ccs", "scene.ccs", '<Scenario><Sequence><Scene><Units><Unit Category="SingerSong" Group="g1"><Song>'
      '<Tempo><Sound Clock="0" Tempo="150"/></Tempo><Beat><Time Clock="0" Beats="3" BeatType="4"/></Beat>'
      '<Score><Note Clock="960" Duration="480" PitchStep="0" PitchOctave="4" Lyric="a"/></Score></Song></Unit></Units>'
      '<Groups><Group Category="SingerSong" Id="g1" Name="g1" Volume="-6.5" IsMuted="True"/></Groups></Scene></Sequence></Scenario>')

sequence = ('{"masterTrack":{"tempo":{"global":{"isEnabled":true,"value":12000},"events":[{"pos":1920,"value":15000}]},'
            '"timeSig":{"events":[{"bar":0,"numer":3,"denom":4}]}},"tracks":[{"name":"Lead","isMuted":true,'
            '"volume":{"events":[{"value":-25}]},"parts":[{"pos":1920,"notes":[{"lyric":"a","pos":480,"duration":240,"number":62}],'
            '"controllers":[{"name":"pitchBend","events":[{"pos":0,"value":4096}]}]}]}]}')
vpr = os.path.join(HERE, "corpus", "vpr")
os.makedirs(vpr, exist_ok=True)
with zipfile.ZipFile(os.path.join(vpr, "score.vpr"), "w", zipfile.ZIP_DEFLATED) as archive:
    archive.writestr("Project\\sequence.json", sequence)


def chunk(kind, body):
    return kind + struct.pack(">I", len(body)) + body


tempo_track = b"\x00\xff\x51\x03\x07\xa1\x20" + b"\x00\xff\x2f\x00"
notes_track = (b"\x00\xff\x05\x02la" + b"\x00\x90\x3c\x64" + b"\x83\x60\x80\x3c\x40"
               + b"\x00\xc9\x21" + b"\x00\x99\x24\x64" + b"\x60\x89\x24\x40" + b"\x00\xff\x2f\x00")
write("midi", "two-tracks.mid", chunk(b"MThd", struct.pack(">HHH", 1, 2, 480))
      + chunk(b"MTrk", tempo_track) + chunk(b"MTrk", notes_track))
