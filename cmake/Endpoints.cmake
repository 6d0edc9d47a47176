# Endpoint hosts and account words that stand inside schema defaults.
# They are deployment settings: set them at configure time, e.g.
#   cmake -DTOVIK_HOST_VENUE_API=api.example.net ...
# The committed defaults point at loopback (the stand-in web servers of testbed/)
# and the secret values are placeholders, never the real ones.

set(TOVIK_HOST_VENUE_API "127.0.0.1:18080" CACHE STRING "Venue web API host[:port]")
set(TOVIK_HOST_VENUE_API_2 "localhost:18080" CACHE STRING "Venue web API under its second host name")
set(TOVIK_HOST_STATIC_FILES "127.0.0.1:18083" CACHE STRING "Static file server host[:port]")
set(TOVIK_HOST_OPERATOR_PAGES "127.0.0.1:18081" CACHE STRING "Operator web pages host[:port]")
set(TOVIK_HOST_BACK_OFFICE "127.0.0.1:18082" CACHE STRING "Back-office pages host[:port]")
set(TOVIK_HOST_VERSION_SERVICE "127.0.0.1:18084" CACHE STRING "Version service host[:port]")
set(TOVIK_HOST_PRODUCT_SITE "127.0.0.1:18085" CACHE STRING "Product web site host[:port]")
set(TOVIK_HOST_MUSIC_CHART "127.0.0.1:18086" CACHE STRING "Music-chart service host[:port]")
set(TOVIK_HOST_WEB_CHAT "127.0.0.1:18087" CACHE STRING "Web-chat service host[:port]")

# Secrets: placeholders here; the real values are given at configure time.
set(TOVIK_MUSIC_PARTNER "partner" CACHE STRING "Partner account word of the music-chart service")
set(TOVIK_MUSIC_SIGN "00000000000000000000000000000000" CACHE STRING
    "Signature (32 lowercase hex digits) that goes with the music-chart partner account")
set(TOVIK_WEBCHAT_ACCOUNT "0" CACHE STRING "Customer-service account number of the web chat")
set(TOVIK_HOST_NOTIFY "127.0.0.1:18089" CACHE STRING "Notification service host[:port]")
set(TOVIK_CHARGE_APP_KEY "847_39" CACHE STRING
    "Application key that the charging service's uploads carry by default")
