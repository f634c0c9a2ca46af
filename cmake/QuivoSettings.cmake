# Build settings of Quivo. Each block belongs to the module that reads it.

# Updater: the host of the update endpoint https://HOST/quivo/latest.json. A plain host name (optionally
# with a port); no scheme, no path.
set(QUIVO_UPDATER_HOST "updates.pemrow.com" CACHE STRING "Host of the update endpoint (no scheme, no path)")
if(NOT QUIVO_UPDATER_HOST MATCHES "^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]+)?$")
  message(FATAL_ERROR "QUIVO_UPDATER_HOST must be a plain host name, got '${QUIVO_UPDATER_HOST}'")
endif()
