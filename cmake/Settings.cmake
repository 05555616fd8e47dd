# Build-time settings of the shell. Each is a cache variable so a build can
# point the shell at another deployment; together they become settings.h.
# (Filled in with the navigation policy.)
