-- Headless Ardour session: a "Pad" track through Ostrel Wendle, keyed from a "Kick" track's
-- pre-fader send into the insert's sidechain input. Run by tools/ardour-sidechain-bounce.sh,
-- which passes everything in WB_* variables.
local stage   = os.getenv ("WB_STAGE")
local dir     = os.getenv ("WB_SESSION_DIR")
local name    = os.getenv ("WB_SESSION_NAME")

AudioEngine:set_backend ("None (Dummy)", "", "")

if stage == "create" then
  assert (create_session (dir, name, 48000), "cannot create session")
  for _, t in ipairs ({ "Pad", "Kick" }) do
    Session:new_audio_track (2, 2, nil, 1, t, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
  end
  Session:save_state ("", false, false, false, false, false)
  close_session ()
  return
end

assert (stage == "bounce")
local format  = os.getenv ("WB_FORMAT")        -- LV2 or VST3
local uri     = os.getenv ("WB_PLUGIN")        -- LV2 URI or VST3 name
local key     = os.getenv ("WB_KEY")           -- Sidechain, Input or Dry (plug-in deactivated)
local outdir  = os.getenv ("WB_OUTDIR")
local outname = os.getenv ("WB_OUTNAME")
local length  = tonumber (os.getenv ("WB_LENGTH"))
local preset  = os.getenv ("WB_EXPORT_PRESET")

assert (load_session (dir, name), "cannot load session")
local pad  = Session:route_by_name ("Pad")
local kick = Session:route_by_name ("Kick")
assert (not pad:isnil () and not kick:isnil ())

local ptype = (format == "VST3") and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
local proc = ARDOUR.LuaAPI.new_plugin (Session, uri, ptype, "")
assert (not proc:isnil (), "plug-in not found: " .. uri)
pad:add_processor_by_index (proc, 0, nil, true)
local insert = proc:to_plugininsert ()

-- LV2 properties (named by URI) take plain values; VST3 parameters (named by label) take
-- normalised ones: ((v - min) / (max - min)) ^ skew, a choice's index over its last index.
local settings = {
  -- id, label, plain value, minimum, maximum, skew
  { "mode", "Mode", 2, 0, 2, 1 },                    -- Envelope
  { "filterType", "Filter Type", 1, 0, 4, 1 },       -- Bandpass
  { "range", "Range", 300, 80, 3000, 0.3 },
  { "resonance", "Resonance", 5, 0.5, 10, 0.5 },
  { "depth", "Depth", 4, 0.5, 4, 0.5 },
  { "sensitivity", "Envelope Sensitivity", 8, 1, 12, 0.5 },
  { "speed", "Speed", 5, 0.05, 15, 0.3 },            -- the envelope's release
  { "mix", "Mix", 100, 0, 100, 1 },
  { "envelopeKey", "Envelope Key", key == "Sidechain" and 1 or 0, 0, 1, 1 },
}
local automatable = proc:to_automatable ()
local found = 0
for param in automatable:all_automatable_params ():iter () do
  local control = automatable:automation_control (param, false)
  local cname = control:name ()
  for _, s in ipairs (settings) do
    local value
    if cname == "property-" .. uri .. ":" .. s[1] then
      value = s[3]
    elseif format == "VST3" and cname == s[2] then
      value = ((s[3] - s[4]) / (s[5] - s[4])) ^ s[6]
    end
    if value then
      control:set_value (value, PBD.GroupControlDisposition.NoGroup)
      print (string.format ("  %s = %g (%g)", s[1], s[3], value))
      found = found + 1
    end
  end
end
print ("parameters set:", found)
assert (found == #settings, "not every parameter was found")

-- Ardour's own sidechain: an extra input on the insert, fed by a pre-fader send of the Kick
-- track, and mapped onto the plug-in's key pins (after its two main pins).
assert (pad:add_sidechain (proc), "no sidechain")
local sc_in = insert:sidechain_input ()
while sc_in:n_ports ():n_audio () < 2 do
  sc_in:add_port ("", nil, ARDOUR.DataType ("audio"))
end
print ("sidechain ports", sc_in:n_ports ():n_audio (), "insert inputs", insert:input_streams ():n_audio ())
local map = insert:input_map (0)
map:set (ARDOUR.DataType ("audio"), 2, 2)
map:set (ARDOUR.DataType ("audio"), 3, 3)
insert:set_input_map (0, map)
local send = ARDOUR.LuaAPI.new_send (Session, kick, kick:amp ())
assert (not send:isnil ())
local send_out = send:to_send ():output ()
for c = 0, 1 do
  send_out:audio (c):connect (sc_in:audio (c):name ())
end
-- The kick itself stays out of the mix: only its send reaches the plug-in.
kick:output ():disconnect_all (nil)

if key == "Dry" then proc:deactivate () end

local export = Session:simple_export ()
assert (export:set_preset (preset), "export preset not found")
export:set_folder (outdir)
export:set_name (outname)
export:set_range (0, length)
assert (export:check_outputs (), "nothing to export")
assert (export:run_export (), "export failed")
-- Flushed now: Ardour 7.3 sometimes aborts while closing a session after an export (a double
-- free in its export channels), when the file is already complete.
io.stderr:write ("exported " .. outdir .. "/" .. outname .. ".wav\n")
io.stderr:flush ()
export = nil
collectgarbage ()
close_session ()
