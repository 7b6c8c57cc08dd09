"""CoreUtilsCheckHTTPConnection: which URLs can be fetched, on both platforms."""

import concurrent.futures
import time

import pytest

import silent_peers
from agents import agent_path, without_caller
from long_waits import LongWaits
from silent_network import own_loopback
from silent_peers import Peer
from uploads import new_log, wait_for
from web_server import WebServer

SUCCESS = 0
LIMIT_S, SLACK_S = 30, 6
# How soon what needs no waiting is answered on a busy machine.
PROMPT_S = 8


def check(agent, url):
    """Whether it can be fetched, after a look at the rest of the answer."""
    code, container = agent.call("CoreUtilsCheckHTTPConnection", HTTPCheckURL=url)
    assert code == SUCCESS
    result = container["HTTPCheckUrlResult"]
    assert without_caller(container) == {"HTTPCheckURL": url, "HTTPCheckUrlResult": result}
    assert result in (0, 1)
    return result == 1


@pytest.fixture(scope="session")
def web_server(tmp_path_factory):
    server = WebServer(tmp_path_factory.mktemp("web"))
    yield server
    server.stop()


@pytest.fixture(scope="module")
def trusting_agent(platform, fleet, web_server):
    """Trusts the authority of the server's certificates."""
    agent = fleet.make(platform, "trusting", http_check={
        "ca_file": agent_path(platform, web_server.authority.certificate)})
    yield agent
    assert agent.stop() == 0


@pytest.fixture
def make_peer():
    made = []

    def make(behave):
        # On a port that the system picks.
        made.append(Peer(behave, "127.0.0.1", 0))
        return made[-1]

    yield make
    for one in made:
        one.close()


def url_of(peer, path="/"):
    return f"http://{peer.address}:{peer.port}{path}"


def test_CoreUtilsCheckHTTPConnection_fetches(agent, web_server):
    url = web_server.url("/status/200")
    code, container = agent.call("CoreUtilsCheckHTTPConnection", HTTPCheckURL=url, Other="kept")
    assert (code, without_caller(container)) == (
        SUCCESS, {"HTTPCheckURL": url, "Other": "kept", "HTTPCheckUrlResult": 1})
    wait_for(lambda: '"GET /status/200 HTTP/1.1" 200' in web_server.requests()[-1])


@pytest.mark.parametrize("status, is_good", [
    (200, True), (204, True), (206, True), (304, True), (400, False), (401, False), (403, False),
    (404, False), (410, False), (500, False), (502, False), (503, False)])
def test_answers_of_400_and_above_are_failures(agent, web_server, status, is_good):
    assert check(agent, web_server.url(f"/status/{status}")) == is_good


def test_urls_without_a_scheme_are_http(agent, web_server):
    assert check(agent, web_server.url("/status/200").removeprefix("http://"))


@pytest.mark.parametrize("path, is_good", [
    ("/hop/1", True), ("/hop/10", True), ("/hop/11", False), ("/to/loop", False),
    ("/to/missing", False), ("/to/nowhere", False), ("/to/file", False), ("/to/ftp", False)])
def test_redirects_are_followed_ten_times(agent, web_server, path, is_good):
    assert check(agent, web_server.url(path)) == is_good


@pytest.mark.parametrize("of, is_good", [("good", True), ("expired", False), ("stranger", False),
                                         ("elsewhere", False)])
def test_certificates_must_be_valid(trusting_agent, web_server, of, is_good):
    assert check(trusting_agent, web_server.tls_url("/status/200", of)) == is_good


def test_redirects_lead_to_certificates_that_are_checked_too(trusting_agent, web_server):
    assert check(trusting_agent, web_server.url("/to/tls"))
    assert not check(trusting_agent, web_server.url("/to/expired"))


def test_authorities_that_nobody_configured_are_not_trusted(agent, web_server):
    assert not check(agent, web_server.tls_url("/status/200"))
    assert not check(agent, web_server.url("/to/tls"))


@pytest.mark.parametrize("url", [
    "", " ", "http://", "http:///", "http://[::1", "http://127.0.0.1:99999/", "file:///etc/hostname",
    "file:///C:/windows/win.ini", "ftp://127.0.0.1/", "gopher://127.0.0.1/", "dict://127.0.0.1/",
    "smb://127.0.0.1/", "ldap://127.0.0.1/", "javascript:0", "http://nobody.invalid/",
    "http://a b/", "http://127.0.0.1:1/", "\\\\127.0.0.1\\share", "http://ü.invalid/"])
def test_what_cannot_be_fetched(agent, url):
    begin = time.monotonic()
    assert not check(agent, url)
    assert time.monotonic() - begin < PROMPT_S


def test_without_a_url(agent):
    for given in ({}, {"HTTPCheckURL": 7}, {"HTTPCheckURL": ["http://127.0.0.1/"]}):
        code, container = agent.call("CoreUtilsCheckHTTPConnection", **given)
        assert (code, without_caller(container)) == (SUCCESS, {**given, "HTTPCheckUrlResult": 0})


def test_a_host_where_nobody_listens(agent):
    assert not check(agent, f"http://{own_loopback()}:139/")


def test_long_urls_are_sent_whole(agent, web_server):
    path = "/status/200?" + "x" * 10_000
    assert check(agent, web_server.url(path))
    wait_for(lambda: path in web_server.requests()[-1])
    assert not check(agent, web_server.url("/" + "y" * 10_000))


def test_no_log_tells_what_a_url_may_hide(agent, web_server):
    for path in ("/status/200", "/status/404", "/to/loop"):
        url = web_server.url(path + "?token=hidden-query").replace("//", "//ann:hidden-word@", 1)
        check(agent, url)
    check(agent, "http://ann:hidden-word@127.0.0.1:1/?token=hidden-query")
    check(agent, "http://ann:hidden-word@nobody.invalid/?token=hidden-query")
    told = "".join(file.read_text(errors="replace") for file in (agent.home / "log").iterdir())
    assert "CoreUtilsCheckHTTPConnection" in told
    assert "hidden-word" not in told and "hidden-query" not in told


@pytest.mark.parametrize("answer", [
    b"", b"\x00" * 100, b"SSH-2.0-OpenSSH_9.2\r\n", b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab",
    b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
    b"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", b"HTTP/9.9 xyz\r\n\r\n",
    b"HTTP/1.1 302 Found\r\nLocation: http://\r\n\r\n",
    b"HTTP/1.1 200 OK\r\n" + b"X-Header: " + b"x" * 1_000_000], ids=lambda answer: repr(answer[:40]))
def test_servers_that_speak_something_else(agent, make_peer, answer):
    def behave(connection):
        connection.recv(65536)
        connection.sendall(answer)

    peer = make_peer(behave)
    begin = time.monotonic()
    assert not check(agent, url_of(peer))
    assert time.monotonic() - begin < PROMPT_S
    wait_for(lambda: peer.count_open() == 0)


@pytest.mark.parametrize("fault", [silent_peers.close, silent_peers.reset],
                         ids=lambda fault: fault.__name__)
def test_servers_that_are_gone_at_once(agent, make_peer, fault):
    peer = make_peer(fault)
    assert not check(agent, url_of(peer))
    assert not check(agent, url_of(peer).replace("http:", "https:"))


def test_checks_side_by_side_do_not_mix(agent, web_server):
    expected = {"/status/200": True, "/status/404": False, "/hop/3": True, "/to/nowhere": False}
    asked = list(expected) * 8
    with concurrent.futures.ThreadPoolExecutor(len(asked)) as callers:
        found = callers.map(lambda path: check(agent, web_server.url(path)), asked)
        assert list(found) == list(expected.values()) * 8


def test_zelctl_asks_too(agent, web_server):
    code, container = agent.call_by_zelctl("CoreUtilsCheckHTTPConnection",
                                           HTTPCheckURL=web_server.url("/status/200"))
    assert (code, container["HTTPCheckUrlResult"]) == (SUCCESS, 1)


# Servers that let everybody wait, all of them at the same time and beside the other tests.


def send_body_without_end(connection):
    connection.recv(65536)
    connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n")
    while True:
        connection.sendall(bytes(10_000))
        time.sleep(0.05)


def drip_a_header(connection):
    connection.recv(65536)
    connection.sendall(b"HTTP/1.1 200 OK\r\n")
    while True:
        connection.sendall(b"X-Header: x\r\n")
        time.sleep(0.5)


WAITS = {behave.__name__: behave for behave in
         (silent_peers.stay_silent, send_body_without_end, drip_a_header)}


@pytest.fixture(scope="session")
def long_checks(tmp_path_factory):
    waits = LongWaits(tmp_path_factory.mktemp("long-http-checks"))
    peers = []
    for name, behave in WAITS.items():
        peers.append(Peer(behave, "127.0.0.1", 0))
        waits.begin(name, lambda agent, url=url_of(peers[-1]): check(agent, url))
    yield waits
    assert waits.end() == [0] * len(waits.agents)
    for peer in peers:
        peer.close()


@pytest.mark.first
def test_others_are_answered_while_servers_send_without_end(long_checks):
    begin = time.monotonic()
    for agent in long_checks.agents.values():
        assert agent.call("CoreUtilsGetFileSize", Path=agent.path(__file__))[0] == SUCCESS
    assert time.monotonic() - begin < LIMIT_S / 2
    assert not long_checks.is_any_done()


@pytest.mark.last
@pytest.mark.parametrize("name", WAITS)
def test_a_server_that_lets_everybody_wait(long_checks, platform, name):
    is_good, seconds = long_checks.result(platform, name)
    assert not is_good
    assert LIMIT_S - 1 < seconds < LIMIT_S + SLACK_S
