# cmake -DDESCRIPTION=dsp.ttl -DUNITS=lv2-units.ttl -P AppendLv2Units.cmake
# Runs after the framework's helper has written the description afresh.
file(READ "${UNITS}" units)
file(APPEND "${DESCRIPTION}" "\n${units}")
