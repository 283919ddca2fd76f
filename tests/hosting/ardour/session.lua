-- Ardour's side of scripts/check-hosts, run by ardour7-lua on the "None (Dummy)" backend:
--
--   session.lua create FOLDER NAME FORMAT PLUGIN RESULTS TAKE-SECONDS
--       a new session with one stereo track holding a recorded take of silence (the script writes
--       the click into the take's files afterwards), the plug-in inserted and set, then saved
--   session.lua reopen FOLDER NAME FORMAT PLUGIN RESULTS
--       the saved session opened again: what Ardour shows; then Ardour's own bypass of the insert,
--       saved as the snapshot "bypassed" (the session itself stays as it was)
--
-- FORMAT is LV2 or VST3 and PLUGIN the plug-in's URI or name. Every fact the script judges goes
-- into RESULTS as key=value lines; a step that cannot go on raises an error, which ends
-- ardour7-lua with a non-zero status. The exports are ardour7-export's: Ardour 7.3's Lua export
-- corrupts Ardour's heap now and then, with or without a plug-in in the session.

local mode, folder, name, format, plugin_id, results_path = arg[1], arg[2], arg[3], arg[4], arg[5], arg[6]
assert(mode == "create" or mode == "reopen", "mode: create or reopen")
assert(format == "LV2" or format == "VST3", "format: LV2 or VST3")

local rate = 48000
local track_name = "Click"

-- The settings under test in each parameter's own units, as corvane-render takes them. Ardour
-- shows an LV2 parameter in these units and a VST3 parameter as its normalised value, which the
-- range gives (all five are linear). The program parameter counts from 0: 44 is "45 Bloom I".
local settings = {
    { id = "program", value = 44, lower = 0, upper = 57 },
    { id = "mix", value = 40, lower = 0, upper = 100 },
    { id = "decay", value = 55, lower = 10, upper = 100 },
    { id = "drift", value = 0, lower = 0, upper = 100 },
    { id = "width", value = 150, lower = 0, upper = 200 },
}

local results = assert(io.open(results_path, "w"))
local function result(key, value)
    results:write(mode .. "." .. key .. "=" .. tostring(value) .. "\n")
    results:flush()
    print(mode .. "." .. key .. " = " .. tostring(value))
end

local function wait_until(what, seconds, condition)
    local deadline = ARDOUR.LuaAPI.monotonic_time() + seconds * 1e6
    while not condition() do
        if ARDOUR.LuaAPI.monotonic_time() > deadline then
            error("gave up waiting for " .. what .. " after " .. seconds .. " s")
        end
        ARDOUR.LuaAPI.usleep(20000)
    end
end

local function start_engine()
    local backend = AudioEngine:set_backend("None (Dummy)", "", "")
    assert(backend and not backend:isnil(), "Ardour has no Dummy backend")
    backend:set_device_name("Silence")
    backend:set_sample_rate(rate)
    backend:set_buffer_size(512)
    assert(AudioEngine:start(false) == 0, "the Dummy backend did not start")
end

-- The plug-in's controls as Ardour holds them, by parameter id. An LV2 parameter is a property
-- ("property-<URI>:<id>"); a VST3 parameter a plug-in control named by its display name, which
-- without spaces and dashes is its id ("Pre-Delay" is predelay).
local function plugin_controls(proc)
    local automatable = proc:to_automatable()
    local controls = {}
    for parameter in automatable:all_automatable_params():iter() do
        local control = automatable:automation_control(parameter, false)
        if not control:isnil() then
            local id
            if format == "LV2" then
                local prefix = "property-" .. plugin_id .. ":"
                if control:name():sub(1, #prefix) == prefix then
                    id = control:name():sub(#prefix + 1)
                end
            elseif parameter:type() == ARDOUR.AutomationType.PluginAutomation then
                id = control:name():lower():gsub("[^a-z]", "")
            end
            if id then
                controls[id] = control
            end
        end
    end
    return controls
end

-- What Ardour should show for a setting: the value itself for LV2, its normalised value for VST3.
local function shown_value(setting)
    if format == "LV2" then
        return setting.value
    end
    return (setting.value - setting.lower) / (setting.upper - setting.lower)
end

local function report_controls(label, proc)
    local controls = plugin_controls(proc)
    local ids = {}
    for id, _ in pairs(controls) do
        ids[#ids + 1] = id
    end
    table.sort(ids)
    for _, id in ipairs(ids) do
        local control = controls[id]
        -- value, then the control's own range and default: what the script needs to judge it
        result(label .. "." .. id, string.format("%.9g %.9g %.9g %.9g", control:get_value(), control:lower(),
                                                 control:upper(), control:normal()))
    end
end

local function report_insert(proc)
    local insert = proc:to_insert()
    result("plugin.name", insert:plugin(0):name())
    result("plugin.inputs", insert:input_streams():n_audio())
    result("plugin.outputs", insert:output_streams():n_audio())
    result("plugin.natural_inputs", insert:natural_input_streams():n_audio())
    result("plugin.natural_outputs", insert:natural_output_streams():n_audio())
    result("plugin.signal_latency", insert:signal_latency())
    result("plugin.effective_latency", proc:to_latent():effective_latency())
end

local function the_track()
    local found = {}
    for track in Session:get_tracks():iter() do
        found[#found + 1] = track
    end
    assert(#found == 1, "the session holds " .. #found .. " tracks, not 1")
    return found[1]
end

start_engine()

if mode == "create" then
    local take_seconds = tonumber(arg[7])
    assert(create_session(folder, name, rate), "Ardour could not create a session in " .. folder)
    local tracks = Session:new_audio_track(2, 2, nil, 1, track_name, ARDOUR.PresentationInfo.max_order,
                                           ARDOUR.TrackMode.Normal, true)
    assert(tracks:size() == 1, "Ardour made no track")
    local track = tracks:front()

    -- Ardour 7's Lua has no headless import, so the track records a take of the Dummy backend's
    -- silence: a take like any other, in Ardour's own files, which the script then puts the click
    -- into.
    track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
    Session:maybe_enable_record(false)
    Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
    wait_until("the take", take_seconds + 30, function()
        return Session:transport_sample() >= take_seconds * rate
    end)
    Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
    wait_until("the transport to stop", 30, function()
        return Session:transport_stopped() and track:playlist():n_regions() == 1
    end)
    track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)

    local region
    for each in track:playlist():region_list():iter() do
        region = each:to_audioregion()
    end
    assert(region:n_channels() == 2, "the take is not stereo")
    result("region.position", region:position():samples())
    result("region.start", region:start():samples())
    result("region.length", region:length():samples())
    for channel = 0, 1 do
        result("region.source." .. channel, region:source(channel):to_filesource():path())
    end
    -- What an export of the session covers.
    local range = Session:locations():session_range_location()
    assert(range, "the session has no range after the take")
    result("range.start", range:start():samples())
    result("range.end", range:_end():samples())

    local kind = format == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
    local proc = ARDOUR.LuaAPI.new_plugin(Session, plugin_id, kind, "")
    assert(not proc:isnil(), "Ardour does not know the " .. format .. " plug-in " .. plugin_id)
    assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "Ardour did not insert the plug-in")
    -- Long enough for the instance's first runs, after which the plug-in has reported its values.
    ARDOUR.LuaAPI.usleep(500000)
    report_insert(proc)
    report_controls("new", proc)

    local controls = plugin_controls(proc)
    for _, setting in ipairs(settings) do
        local control = controls[setting.id]
        assert(control, "Ardour shows no control for " .. setting.id)
        -- The LV2 bundle states each range; the VST3 values are worked out from the table's.
        assert(format ~= "LV2" or (control:lower() == setting.lower and control:upper() == setting.upper),
               string.format("%s ranges %g..%g in the plug-in, not %g..%g", setting.id, control:lower(),
                             control:upper(), setting.lower, setting.upper))
        control:set_value(shown_value(setting), PBD.GroupControlDisposition.NoGroup)
    end
    -- Ardour hands an LV2 property to the plug-in in its next run.
    ARDOUR.LuaAPI.usleep(500000)
    for _, setting in ipairs(settings) do
        result("setting." .. setting.id, string.format("%.9g", shown_value(setting)))
    end
    report_controls("after_set", proc)

    assert(Session:save_state("", false, false, false, false, false) == 0,
           "Ardour could not save the session")
    result("saved", "yes")
    close_session()
else
    assert(load_session(folder, name), "Ardour could not open the session in " .. folder)
    local track = the_track()
    local proc = track:nth_plugin(0)
    assert(not proc:isnil(), "the reopened track holds no plug-in")
    report_insert(proc)

    -- The plug-in reports its values after its state is restored and in its first runs, which the
    -- engine makes in a stopped session too.
    ARDOUR.LuaAPI.usleep(1000000)
    report_controls("reopened", proc)

    -- Ardour's bypass of an insert (its enable switch, the processor box's LED). For a plug-in
    -- that names a bypass control (the LV2 lv2:enabled port, the VST3 bypass parameter) Ardour
    -- keeps the plug-in running and sets that control; only for others does it stop running it.
    local insert = proc:to_insert()
    insert:enable(false)
    ARDOUR.LuaAPI.usleep(500000)
    result("bypass.enabled", insert:enabled() and "yes" or "no")
    result("bypass.active", proc:active() and "yes" or "no")
    local plugin = insert:plugin(0)
    for index = 0, plugin:parameter_count() - 1 do
        local label = plugin:parameter_label(index)
        if plugin:parameter_is_control(index) and plugin:parameter_is_input(index)
            and (label == "Enabled" or label == "Bypass") then
            local ok = false
            result("bypass.control." .. label, ARDOUR.LuaAPI.get_processor_param(proc, index, ok))
        end
    end
    assert(Session:save_state("bypassed", false, false, false, false, false) == 0,
           "Ardour could not save the snapshot")
    result("saved", "yes")
    close_session()
end

results:close()
