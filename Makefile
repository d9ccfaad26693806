# Habit targets; README's ./run.sh and ./test.sh do the same with set-up included.
.PHONY: build run test serve package clean
build:
	./scripts/setup.sh && ./scripts/build.sh
run:
	./run.sh
test:
	./test.sh
serve: build
	node scripts/serve.mjs
package: build
	cd build && cpack
clean:
	rm -rf build
