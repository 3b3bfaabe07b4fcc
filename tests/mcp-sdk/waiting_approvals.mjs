// Sixteen delete_clip calls that wait for the user, over one official client: pings and
// a read go on meanwhile, a seventeenth call is refused at once, and the sixteen end
// once the user (the test) has answered. Usage: node waiting_approvals.mjs PORT TOKEN
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [port, token] = process.argv.slice(2);
const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`), {
  requestInit: { headers: { Authorization: `Bearer ${token}` } },
});
const client = new Client({ name: "tovarine-approvals-test", version: "1.0.0" });
await client.connect(transport);

const options = { timeout: 90000 };
const waiting = [];
for (let id = 1; id <= 16; id++)
  waiting.push(client.callTool({ name: "delete_clip", arguments: { id } }, undefined, options));
await new Promise((resolve) => setTimeout(resolve, 1500));

let worst = 0;
for (let i = 0; i < 10; i++) {
  const started = performance.now();
  await client.ping();
  worst = Math.max(worst, performance.now() - started);
}
const stats = await client.callTool({ name: "get_stats", arguments: {} });
assert.equal(stats.isError, false);
assert.ok(worst < 500, `a ping took ${worst} ms`);

const extra = await client.callTool({ name: "delete_clip", arguments: { id: 17 } });
assert.equal(extra.isError, true);
assert.match(extra.content[0].text, /^too many calls are waiting for approval/);
console.log("asked");

const answers = await Promise.all(waiting);
for (const answer of answers) assert.match(answer.content[0].text, /^deleted clip \d+$/);
console.log(`waiting approvals: ok, worst ping ${worst.toFixed(1)} ms`);
await client.close();
