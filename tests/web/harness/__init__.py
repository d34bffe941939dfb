"""The browser end-to-end harness: Debian's chromium driven over the DevTools
protocol and firefox-esr over WebDriver BiDi, a static web server, and a
private sound server to listen with."""
