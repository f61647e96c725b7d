globalThis.fetchPony = true;
