// Talks to a running Tovarine MCP server with the official TypeScript client over the
// streamable HTTP transport: lists tools and resources, calls every read tool and
// add_clip, and reads a resource, connected as the README's example configuration
// says. Usage: node client.mjs PORT TOKEN
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
import { httpExample } from "./readme_examples.mjs";

const [port, token] = process.argv.slice(2);
if (!port || !token) {
  console.error("usage: node client.mjs PORT TOKEN");
  process.exit(2);
}

// The README's example configuration, as a user copies it.
const example = httpExample(port, token);
assert.equal(example.type, "http");
const transport = new StreamableHTTPClientTransport(new URL(example.url), {
  requestInit: { headers: example.headers },
});
const client = new Client({ name: "tovarine-interop-test", version: "1.0.0" });
await client.connect(transport);

const info = client.getServerVersion();
assert.equal(info.name, "tovarine");
assert.equal(info.version, "0.4.0");

const { tools } = await client.listTools();
assert.deepEqual(
  tools.map((t) => t.name),
  ["search_clips", "list_clips", "get_clip", "list_quick_slots", "get_stats", "add_clip", "pin_clip",
   "set_quick_slot", "copy_to_clipboard", "delete_clip", "clear_history", "paste_clip"],
);

const textOf = (result) => {
  assert.equal(result.isError, false, JSON.stringify(result));
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, "text");
  return result.content[0].text;
};

const added = textOf(await client.callTool({ name: "add_clip", arguments: { text: "from the SDK client" } }));
const match = /^added clip (\d+)$/.exec(added);
assert.ok(match, added);
const id = Number(match[1]);

const found = JSON.parse(textOf(await client.callTool({ name: "search_clips", arguments: { query: "sdk" } })));
assert.deepEqual(found.map((c) => c.id), [id]);

const listed = JSON.parse(textOf(await client.callTool({ name: "list_clips", arguments: { limit: 10 } })));
assert.equal(listed[0].id, id);
assert.equal(listed[0].preview, "from the SDK client");

const clip = JSON.parse(textOf(await client.callTool({ name: "get_clip", arguments: { id } })));
assert.equal(clip.text, "from the SDK client");
assert.equal(clip.type, "text");

const slots = JSON.parse(textOf(await client.callTool({ name: "list_quick_slots", arguments: {} })));
assert.deepEqual(slots, [{ content: "hello", name: "Greeting", slot: "g" }]);

const stats = JSON.parse(textOf(await client.callTool({ name: "get_stats", arguments: {} })));
assert.equal(stats.total_items, 2);

const unknown = await client.callTool({ name: "get_clip", arguments: { id: 999999 } });
assert.equal(unknown.isError, true);

const { resources } = await client.listResources();
assert.deepEqual(resources.map((r) => r.uri), ["tovarine://history", "tovarine://quick-slots"]);

const history = await client.readResource({ uri: "tovarine://history" });
assert.equal(history.contents.length, 1);
assert.equal(history.contents[0].mimeType, "application/json");
const summaries = JSON.parse(history.contents[0].text);
assert.deepEqual(summaries.map((c) => c.id).sort(), [1, id].sort());

const entry = await client.readResource({ uri: `tovarine://history/${id}` });
assert.equal(JSON.parse(entry.contents[0].text).text, "from the SDK client");

await client.ping();
await client.close();
console.log("sdk interop: ok");
