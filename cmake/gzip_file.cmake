# Compresses INPUT into OUTPUT as gzip does at its highest level, for a man
# page in the compressed form Debian installs: cmake -DINPUT=… -DOUTPUT=… -P
file(ARCHIVE_CREATE OUTPUT "${OUTPUT}" PATHS "${INPUT}" FORMAT raw COMPRESSION GZip
     COMPRESSION_LEVEL 9)
