# Build settings of Quivo. Each block belongs to the module that reads it.

# Updater: the host of the update endpoint https://HOST/quivo/latest.json. A plain host name (optionally
# with a port); no scheme, no path.
set(QUIVO_UPDATER_HOST "updates.pemrow.com" CACHE STRING "Host of the update endpoint (no scheme, no path)")
if(NOT QUIVO_UPDATER_HOST MATCHES "^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]+)?$")
  message(FATAL_ERROR "QUIVO_UPDATER_HOST must be a plain host name, got '${QUIVO_UPDATER_HOST}'")
endif()

# Index builder: the six built-in web entries (name, then the address it opens).
# The intranet code server is a private address on purpose; nothing the build or the tests run
# ever contacts any of these addresses.
set(QUIVO_WEB_COMPANY_URL "https://www.pemrow.com/" CACHE STRING
    "Built-in web entry 企业官网: the company's own web site")
set(QUIVO_WEB_GOOGLE_URL "https://www.google.com/" CACHE STRING
    "Built-in web entry Google: the Google web search")
set(QUIVO_WEB_BING_URL "https://www.bing.com/" CACHE STRING
    "Built-in web entry Bing: the Bing web search")
set(QUIVO_WEB_BAIDU_URL "https://www.baidu.com/" CACHE STRING
    "Built-in web entry 百度: the Baidu web search")
set(QUIVO_WEB_GITHUB_URL "https://github.com/" CACHE STRING
    "Built-in web entry GitHub: the GitHub code-hosting site")
set(QUIVO_WEB_GITEA_URL "http://192.168.10.20:3000/" CACHE STRING
    "Built-in web entry Gitea: the code server on the company's intranet")
